#include "support/AlsaCaptureConfig.h"

#include "platform/media/VeskMediaPlayer.h"

#include "support/FfmpegTool.h"
#include "support/LoopbackHttpServer.h"
#include "support/SampleComparison.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"
#include "support/media/DecodedAudio.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using vesk::VeskMediaPlayer;
using vesk::VeskPlayerItem;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr auto kPlayTimeout = std::chrono::seconds(60);

QStringList flacArguments() { return {QStringLiteral("-c:a"), QStringLiteral("flac")}; }

// Plays items through the capturing ALSA device; the capture is complete once
// the player is gone (the device is closed and the plug-in has flushed).
class CapturingPlayback {
public:
    CapturingPlayback()
        : folder(vesk::test::makeScratchFolder(QStringLiteral("play")))
        , capturePath(folder + QStringLiteral("/capture.raw"))
        , player(std::make_unique<VeskMediaPlayer>())
    {
        player->setOutputDevice(vesk::test::alsaCaptureDevice(capturePath));
    }

    std::unique_ptr<VeskPlayerItem> item(const QString& path)
    {
        return std::make_unique<VeskPlayerItem>(QUrl::fromLocalFile(path));
    }

    bool waitReady(VeskPlayerItem& item)
    {
        vesk::test::waitUntil([&] { return item.status() != VeskPlayerItem::Status::Unknown; }, kPlayTimeout);
        return item.status() == VeskPlayerItem::Status::ReadyToPlay;
    }

    // Plays until `last` has played to its end, then closes the output.
    std::vector<float> playUntilEndOf(VeskPlayerItem* last)
    {
        bool ended = false;
        QObject::connect(player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&](VeskPlayerItem* item) {
            if (item == last)
                ended = true;
        });
        player->play();
        EXPECT_TRUE(vesk::test::waitUntil([&] { return ended; }, kPlayTimeout));
        player.reset();
        return vesk::test::readCapture(capturePath);
    }

    QString folder;
    QString capturePath;
    std::unique_ptr<VeskMediaPlayer> player;
};

struct GaplessCase {
    const char* name;
    const char* encoder;
    const char* extension;
    QStringList arguments;
    float tolerance; // 0: sample-exact
};

class GaplessPlaybackTest : public ::testing::TestWithParam<GaplessCase> {};

// The capture of consecutive parts of `original` played back to back, with
// the parts' first frames at `joins`: the original itself when lossless.
// Lossy: exactly the parts as each decodes alone (no sample lost, repeated or
// altered at a join), and around each join lined up with the original to the
// sample, within the codec's error.
void expectPlayedAsOriginal(const std::vector<float>& captured, const std::vector<float>& original,
    const QStringList& partPaths, const std::vector<int>& joins, float tolerance)
{
    ASSERT_EQ(captured.size(), original.size());
    if (tolerance == 0) {
        EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), original.size()), 0.0f);
        return;
    }
    std::vector<float> parts;
    for (const QString& path : partPaths) {
        const auto part = vesk::test::decodeAll(path);
        parts.insert(parts.end(), part.begin(), part.end());
    }
    ASSERT_EQ(parts.size(), captured.size());
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), parts.data(), captured.size()), 0.0f);
    for (int join : joins) {
        const size_t from = size_t(join - 4096) * kChannels;
        const size_t to = size_t(join + 4096) * kChannels;
        const std::vector<float> expectedJoin(original.begin() + from, original.begin() + to);
        const std::vector<float> capturedJoin(captured.begin() + from, captured.begin() + to);
        EXPECT_EQ(vesk::test::bestLag(expectedJoin, capturedJoin, kChannels, 64), 0) << join;
        EXPECT_LT(vesk::test::rmsDifference(capturedJoin.data(), expectedJoin.data(), expectedJoin.size()), tolerance)
            << join;
    }
}

// A continuous sine split at a point that is no codec frame boundary, played
// as two items back to back: the capture is the original, with no gap,
// overlap or click at the join.
TEST_P(GaplessPlaybackTest, TwoHalvesPlayBackToBackAsTheOriginal)
{
    const GaplessCase& c = GetParam();
    if (!vesk::test::ffmpegHasEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    const int total = 3 * kRate + 1234;
    const int split = kRate + 777;
    const auto original = vesk::test::makeSine(total, kRate);
    const std::vector<float> first(original.begin(), original.begin() + split * kChannels);
    const std::vector<float> second(original.begin() + split * kChannels, original.end());

    CapturingPlayback playback;
    const QString ext = QLatin1String(c.extension);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(first, kRate, kChannels, playback.folder + "/a." + ext, c.arguments));
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(second, kRate, kChannels, playback.folder + "/b." + ext, c.arguments));
    auto a = playback.item(playback.folder + "/a." + ext);
    auto b = playback.item(playback.folder + "/b." + ext);
    std::vector<VeskPlayerItem*> changes;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::currentItemChanged,
        [&](VeskPlayerItem* item) { changes.push_back(item); });
    playback.player->replaceCurrentItem(a.get());
    playback.player->setNextItem(b.get());
    const auto captured = playback.playUntilEndOf(b.get());

    ASSERT_EQ(changes.size(), 2); // a, then b when a ended
    EXPECT_EQ(changes.at(1), b.get());
    expectPlayedAsOriginal(captured, original, {playback.folder + "/a." + ext, playback.folder + "/b." + ext},
        {split}, c.tolerance);
}

// One signal cut into consecutive parts by the ffmpeg tool (at no codec frame
// boundary), each part encoded on its own and queued while the one before it
// plays: back to back they play as the signal, every join exact to the sample.
TEST_P(GaplessPlaybackTest, PartsCutByFfmpegPlayBackToBackAsTheWhole)
{
    const GaplessCase& c = GetParam();
    if (!vesk::test::ffmpegHasEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    // Each part lasts over a second: time enough, on a loaded machine, to
    // queue the next one while it plays.
    const std::vector<int> bounds{0, kRate + 311, 2 * kRate + 4000, 3 * kRate + 1234};
    const auto original = vesk::test::makeSine(bounds.back(), kRate);
    CapturingPlayback playback;
    QStringList paths;
    std::vector<std::unique_ptr<VeskPlayerItem>> items;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        paths << playback.folder + QStringLiteral("/part%1.").arg(i) + QLatin1String(c.extension);
        const QStringList cut{QStringLiteral("-af"), QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS")
            .arg(bounds[i]).arg(bounds[i + 1])};
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, paths.last(), cut + c.arguments));
        items.push_back(playback.item(paths.last()));
    }
    QObject::connect(playback.player.get(), &VeskMediaPlayer::currentItemChanged, [&](VeskPlayerItem* item) {
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            if (items[i].get() == item)
                playback.player->setNextItem(items[i + 1].get());
        }
    });
    playback.player->replaceCurrentItem(items.front().get());
    const auto captured = playback.playUntilEndOf(items.back().get());

    expectPlayedAsOriginal(captured, original, paths, std::vector<int>(bounds.begin() + 1, bounds.end() - 1),
        c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, GaplessPlaybackTest,
    ::testing::Values(
        GaplessCase{"flac", "flac", "flac", flacArguments(), 0.0f},
        GaplessCase{"mp3", "libmp3lame", "mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
            QStringLiteral("-b:a"), QStringLiteral("256k")}, 0.05f},
        GaplessCase{"aac", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            QStringLiteral("256k"), QStringLiteral("-movie_timescale"), QStringLiteral("44100")}, 0.05f},
        // FFmpeg's defaults: the edit list's duration is in milliseconds, so
        // each part's end comes from the track's media time scale.
        GaplessCase{"aac_editlist", "aac", "m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("256k")}, 0.05f}),
    [](const auto& info) { return std::string(info.param.name); });

// Two consecutive segments of one file (CUE times, no codec frame boundary)
// as two items, the second with its own start: back to back they are the
// file's audio up to the second's end, sample for sample.
TEST_P(GaplessPlaybackTest, ConsecutiveSegmentsOfOneFilePlayBackToBack)
{
    const GaplessCase& c = GetParam();
    if (!vesk::test::ffmpegHasEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    constexpr int kJoinFrame = kRate * 112 / 75;      // 1.4933 s, a CUE frame boundary
    constexpr int kEndFrame = kRate * 188 / 75;       // 2.5067 s
    CapturingPlayback playback;
    const QString path = playback.folder + "/album." + QLatin1String(c.extension);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(vesk::test::makeSine(3 * kRate, kRate), kRate, kChannels, path,
        c.arguments));
    auto first = playback.item(path);
    first->setEndTime(112.0 / 75);
    auto second = playback.item(path);
    second->setStartTime(112.0 / 75);
    second->setEndTime(188.0 / 75);
    EXPECT_EQ(second->startTime(), 112.0 / 75);
    playback.player->replaceCurrentItem(first.get());
    playback.player->setNextItem(second.get());
    const auto captured = playback.playUntilEndOf(second.get());

    // The reference is the file decoded whole, so a lossy codec's own error
    // does not count: only lost, repeated or altered samples at the join do
    // (a lossy decoder restarted at the second start lines up within its error).
    const auto whole = vesk::test::decodeAll(path);
    ASSERT_EQ(captured.size(), size_t(kEndFrame) * kChannels);
    ASSERT_GE(whole.size(), captured.size());
    if (c.tolerance == 0) {
        EXPECT_EQ(vesk::test::maxDifference(captured.data(), whole.data(), captured.size()), 0.0f);
        return;
    }
    const size_t from = size_t(kJoinFrame - 4096) * kChannels;
    const std::vector<float> expectedJoin(whole.begin() + from, whole.begin() + from + 8192 * kChannels);
    const std::vector<float> capturedJoin(captured.begin() + from, captured.begin() + from + 8192 * kChannels);
    EXPECT_EQ(vesk::test::bestLag(expectedJoin, capturedJoin, kChannels, 64), 0);
    EXPECT_LT(vesk::test::rmsDifference(captured.data(), whole.data(), captured.size()), c.tolerance);
}

// An item of another rate after the current one: the output reopens at that
// rate between them (the capture device keeps what each open wrote), and both
// play whole, in order.
TEST(PlayerFormatChangeTest, NextItemOfAnotherRateReopensTheOutputAndPlaysWhole)
{
    CapturingPlayback playback;
    playback.player->setOutputDevice(vesk::test::alsaCaptureDevice(playback.capturePath, true));
    const auto first = vesk::test::makeSine(kRate + 5, kRate);
    const auto second = vesk::test::makeSine(48000 + 7, 48000);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(first, kRate, kChannels, playback.folder + "/a.flac", flacArguments()));
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(second, 48000, kChannels, playback.folder + "/b.flac", flacArguments()));
    auto a = playback.item(playback.folder + "/a.flac");
    auto b = playback.item(playback.folder + "/b.flac");
    playback.player->replaceCurrentItem(a.get());
    playback.player->setNextItem(b.get());
    const auto captured = playback.playUntilEndOf(b.get());
    std::vector<float> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(captured.size(), expected.size());
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), expected.data(), expected.size()), 0.0f);
}

// An output asked for at a fixed rate: every item is converted to it, so
// items of different rates follow each other in one open stream (a reopen
// would empty the capture file and lose the first item).
TEST(PlayerOutputRequestTest, AFixedRateConvertsEveryItemAndKeepsTheOutputOpen)
{
    CapturingPlayback playback;
    EXPECT_FALSE(playback.player->openOutput({QStringLiteral("vesk_no_such_device"), 48000, false}).ok());
    ASSERT_TRUE(playback.player->openOutput({vesk::test::alsaCaptureDevice(playback.capturePath), 48000, false}).ok());
    EXPECT_TRUE(playback.player->isOutputOpen());
    const auto first = vesk::test::makeSine(kRate, kRate);
    const auto second = vesk::test::makeSine(4800 + 3, 48000);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(first, kRate, kChannels, playback.folder + "/a.flac", flacArguments()));
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(second, 48000, kChannels, playback.folder + "/b.flac", flacArguments()));
    auto a = playback.item(playback.folder + "/a.flac");
    auto b = playback.item(playback.folder + "/b.flac");
    playback.player->replaceCurrentItem(a.get());
    playback.player->setNextItem(b.get());
    const auto captured = playback.playUntilEndOf(b.get());
    ASSERT_NEAR(double(captured.size()), double(48000 * kChannels + second.size()), 4.0 * kChannels);
    // The second item is at the output's rate already: it comes through untouched.
    const float* tail = captured.data() + captured.size() - second.size();
    EXPECT_EQ(vesk::test::maxDifference(tail, second.data(), second.size()), 0.0f);
}

// A released output stays closed while an item waits to play; asked for
// again, it opens and the item plays whole.
TEST(PlayerOutputRequestTest, AReleasedOutputStaysClosedUntilAskedForAgain)
{
    CapturingPlayback playback;
    const auto original = vesk::test::makeSine(kRate / 2, kRate);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, playback.folder + "/a.flac", flacArguments()));
    auto item = playback.item(playback.folder + "/a.flac");
    playback.player->replaceCurrentItem(item.get());
    ASSERT_TRUE(playback.waitReady(*item));
    ASSERT_TRUE(vesk::test::waitUntil([&] { return playback.player->isOutputOpen(); }));
    playback.player->releaseOutput();
    EXPECT_FALSE(playback.player->isOutputOpen());
    bool ended = false;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&] { ended = true; });
    playback.player->play();
    vesk::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(playback.player->isOutputOpen());
    EXPECT_FALSE(ended);
    EXPECT_EQ(playback.player->timeControlStatus(), VeskMediaPlayer::TimeControlStatus::WaitingToPlay);

    ASSERT_TRUE(playback.player->openOutput({vesk::test::alsaCaptureDevice(playback.capturePath), 0, false}).ok());
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), original.size());
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), original.size()), 0.0f);
}

class PlayerFlacTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = vesk::test::makeSine(kFrames, kRate);
        path = playback.folder + QStringLiteral("/whole.flac");
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, path, flacArguments()));
    }

    static constexpr int kFrames = 4 * kRate + 55;
    CapturingPlayback playback;
    std::vector<float> original;
    QString path;
};

TEST_F(PlayerFlacTest, ExactEndStopsAtThatSample)
{
    const int64_t endFrame = 2 * kRate + 321;
    auto item = playback.item(path);
    item->setEndTime(double(endFrame) / kRate);
    playback.player->replaceCurrentItem(item.get());
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), size_t(endFrame) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), captured.size()), 0.0f);
}

TEST_F(PlayerFlacTest, ExactEndSetAfterDecodingRanPastItStillStopsThere)
{
    const int64_t endFrame = kRate / 2 + 99;
    auto item = playback.item(path);
    bool streamHanded = false;
    playback.player->replaceCurrentItem(item.get());
    QObject::connect(item.get(), &VeskPlayerItem::streamAvailable, [&] { streamHanded = true; });
    ASSERT_TRUE(vesk::test::waitUntil([&] { return streamHanded; }));
    item->setEndTime(double(endFrame) / kRate);
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), size_t(endFrame) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), captured.size()), 0.0f);
}

// The end moved later after the output was given the audio up to the old
// end: the item plays on to the new end, with nothing lost at the old one.
TEST_F(PlayerFlacTest, AnEndMovedLaterWhileLoadedPlaysOnToTheNewEnd)
{
    const int64_t oldEnd = kRate / 2 + 99;
    const int64_t newEnd = 3 * kRate + 5;
    auto item = playback.item(path);
    item->setEndTime(double(oldEnd) / kRate);
    playback.player->replaceCurrentItem(item.get());
    // Paused, the output holds the run; its decoder reaches the old end.
    ASSERT_TRUE(vesk::test::waitUntil([&] { return playback.player->isOutputOpen(); }));
    vesk::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    item->setEndTime(double(newEnd) / kRate);
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), size_t(newEnd) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), captured.size()), 0.0f);
}

TEST_F(PlayerFlacTest, ExactSeekStartsAtThatSample)
{
    const int64_t target = kRate + 4567;
    auto item = playback.item(path);
    playback.player->replaceCurrentItem(item.get());
    ASSERT_TRUE(playback.waitReady(*item));
    std::vector<double> seeks;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::seekCompleted,
        [&](VeskPlayerItem*, double seconds) { seeks.push_back(seconds); });
    playback.player->seek(double(target) / kRate, true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return seeks.size() == 1; }));
    EXPECT_DOUBLE_EQ(seeks.at(0), double(target) / kRate);
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), original.size() - size_t(target) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data() + target * kChannels, captured.size()), 0.0f);
}

// Seeks asked for while the item is still opening: the latest is made once
// it is ready.
TEST_F(PlayerFlacTest, TheLatestSeekBeforeTheItemIsReadyIsMadeWhenItIs)
{
    const int64_t target = 2 * kRate + 321;
    auto item = playback.item(path);
    playback.player->replaceCurrentItem(item.get());
    ASSERT_EQ(item->status(), VeskPlayerItem::Status::Unknown);
    std::vector<double> seeks;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::seekCompleted,
        [&](VeskPlayerItem*, double seconds) { seeks.push_back(seconds); });
    playback.player->seek(1.0, false);
    playback.player->seek(double(target) / kRate, true);
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks.at(0), double(target) / kRate);
    ASSERT_EQ(captured.size(), original.size() - size_t(target) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data() + target * kChannels, captured.size()), 0.0f);
}

TEST_F(PlayerFlacTest, TolerantSeekLandsOnItsTarget)
{
    const int64_t target = 2 * kRate + 11111;
    auto item = playback.item(path);
    playback.player->replaceCurrentItem(item.get());
    ASSERT_TRUE(playback.waitReady(*item));
    playback.player->seek(double(target) / kRate, false);
    const auto captured = playback.playUntilEndOf(item.get());
    ASSERT_EQ(captured.size(), original.size() - size_t(target) * kChannels);
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data() + target * kChannels, captured.size()), 0.0f);
}

// Counts what the tap sees; checks it is only called while prepared.
class CountingTap : public vesk::VeskAudioTap {
public:
    void prepare(const vesk::VeskAudioFormat& format, int maxFrames) override
    {
        prepared = true;
        channels = format.channels;
        rate = format.sampleRate;
        this->maxFrames = maxFrames;
        ++prepareCount;
    }
    void process(void* samples, int count) override
    {
        if (!prepared || count > maxFrames)
            misuse = true;
        const auto* values = static_cast<const float*>(samples);
        for (int i = 0; i < count * channels; ++i)
            peak = std::max(peak.load(), std::fabs(values[i]));
        frames += count;
    }
    void unprepare() override
    {
        prepared = false;
        ++unprepareCount;
    }
    std::atomic<bool> prepared{false};
    std::atomic<bool> misuse{false};
    std::atomic<int64_t> frames{0};
    std::atomic<float> peak{0};
    std::atomic<int> prepareCount{0};
    std::atomic<int> unprepareCount{0};
    int channels = 0;
    double rate = 0;
    int maxFrames = 0;
};

TEST_F(PlayerFlacTest, TapSeesEveryBufferBeforeVolumeAndCanBeReplacedWhilePlaying)
{
    auto first = std::make_shared<CountingTap>();
    auto second = std::make_shared<CountingTap>();
    std::weak_ptr<CountingTap> firstWatch = first;
    auto item = playback.item(path);
    item->setAudioTap(first);
    playback.player->setVolume(0.5);
    playback.player->replaceCurrentItem(item.get());
    playback.player->play();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return first->frames.load() > 0; }, kPlayTimeout));
    playback.player->pause();
    item->setAudioTap(second);
    first.reset(); // the player's reference keeps it alive until the audio thread let go
    const auto captured = playback.playUntilEndOf(item.get());

    ASSERT_EQ(captured.size(), original.size());
    EXPECT_FALSE(firstWatch.lock()) << "the replaced tap was released";
    EXPECT_EQ(second->prepareCount.load(), 1);
    EXPECT_EQ(second->unprepareCount.load(), 1);
    EXPECT_FALSE(second->misuse.load());
    EXPECT_EQ(second->channels, kChannels);
    EXPECT_EQ(second->rate, double(kRate));
    EXPECT_GT(second->frames.load(), 0);
    // The tap saw full-scale audio; the output is at half volume.
    EXPECT_NEAR(second->peak.load(), 0.5f, 0.01f);
    float outputPeak = 0;
    for (float v : captured)
        outputPeak = std::max(outputPeak, std::fabs(v));
    EXPECT_NEAR(outputPeak, 0.25f, 0.01f);
}

TEST_F(PlayerFlacTest, ReportsTimeAndTimeControlStatus)
{
    auto item = playback.item(path);
    std::vector<VeskMediaPlayer::TimeControlStatus> statuses;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::timeControlStatusChanged,
        [&](VeskMediaPlayer::TimeControlStatus status) { statuses.push_back(status); });
    playback.player->replaceCurrentItem(item.get());
    EXPECT_EQ(playback.player->timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
    ASSERT_TRUE(playback.waitReady(*item));
    EXPECT_NEAR(item->durationSeconds(), double(kFrames) / kRate, 1e-6);
    bool ended = false;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&] { ended = true; });
    playback.player->play();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return ended; }, kPlayTimeout));
    EXPECT_NEAR(playback.player->currentTime(), double(kFrames) / kRate, 1e-6);
    EXPECT_EQ(playback.player->rate(), 0.0);
    EXPECT_EQ(playback.player->timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
    // (The null device plays faster than the status is polled, so Playing
    // itself is checked with the stream test, where playback is held.)
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), VeskMediaPlayer::TimeControlStatus::WaitingToPlay);
}

// An output that cannot be opened is no fault of the item's: it stays ready
// while the player pauses and says why, and each play tries the output again
// (a new device at once), rather than at every report of the item's.
TEST_F(PlayerFlacTest, AnOutputThatCannotOpenPausesThePlayerAndPlayTriesItAgain)
{
    playback.player->setOutputDevice(QStringLiteral("vesk_no_such_device"));
    QStringList outputMessages;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::outputFailed,
        [&](const QString& message) { outputMessages.append(message); });
    auto item = playback.item(path);
    playback.player->replaceCurrentItem(item.get());
    playback.player->play();
    ASSERT_TRUE(playback.waitReady(*item));
    ASSERT_EQ(outputMessages.size(), 1);
    EXPECT_TRUE(outputMessages.front().contains(QStringLiteral("\u201Cvesk_no_such_device\u201D")));
    EXPECT_TRUE(outputMessages.front().endsWith(QLatin1Char('.')));
    EXPECT_EQ(playback.player->rate(), 0.0);
    EXPECT_EQ(playback.player->timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);

    playback.player->play();
    EXPECT_EQ(outputMessages.size(), 2);
    EXPECT_EQ(playback.player->rate(), 0.0);

    playback.player->setOutputDevice(vesk::test::alsaCaptureDevice(playback.capturePath));
    const auto captured = playback.playUntilEndOf(item.get());
    EXPECT_EQ(outputMessages.size(), 2);
    EXPECT_EQ(item->status(), VeskPlayerItem::Status::ReadyToPlay);
    EXPECT_EQ(captured.size(), size_t(kFrames) * kChannels);
}

// Each kind of bad input fails the item with a sentence; nothing hangs.
TEST(PlayerItemBadInputTest, FailsWithASentence)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("bad"));
    const auto sine = vesk::test::makeSine(kRate, kRate);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(sine, kRate, kChannels, folder + "/good.flac", flacArguments()));
    QFile good(folder + "/good.flac");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray flac = good.readAll();

    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // A WAV header that claims 2^32 bytes of data with none behind it.
    QByteArray hugeWav("RIFF\xff\xff\xff\xffWAVEfmt ", 16);
    const char fmt[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x44, char(0xac), 0, 0, 0x10, char(0xb1), 2, 0, 4, 0, 16, 0};
    hugeWav.append(fmt, sizeof fmt).append("data\xff\xff\xff\xff", 8);
    // FLAC whose STREAMINFO claims 2^36 - 1 samples, with no audio frames.
    QByteArray hugeFlac = flac.left(42);
    hugeFlac[8 + 13] = char(hugeFlac[8 + 13] | 0x0f);
    for (int i = 8 + 14; i < 8 + 18; ++i)
        hugeFlac[i] = char(0xff);
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(sine, kRate, kChannels, folder + "/sony.wav",
        {QStringLiteral("-f"), QStringLiteral("w64")}));

    const QString paths[] = {
        write(QStringLiteral("truncated.flac"), flac.left(30)),
        write(QStringLiteral("text.mp3"), QByteArray("This is a text file, not audio at all.\n").repeated(50)),
        write(QStringLiteral("empty.flac"), QByteArray()),
        write(QStringLiteral("huge.wav"), hugeWav),
        write(QStringLiteral("huge.flac"), hugeFlac),
        write(QStringLiteral("converted.ape"), flac),
        // A demuxer script naming another file: never followed.
        write(QStringLiteral("script.mp3"), "ffconcat version 1.0\nfile 'good.flac'\n"),
        folder + QStringLiteral("/sony.wav"), // Wave64 content behind a .wav name
        folder + QStringLiteral("/missing.flac"),
    };
    for (const QString& path : paths) {
        VeskPlayerItem item(QUrl::fromLocalFile(path));
        ASSERT_TRUE(vesk::test::waitUntil([&] { return item.status() != VeskPlayerItem::Status::Unknown; }))
            << path.toStdString();
        EXPECT_EQ(item.status(), VeskPlayerItem::Status::Failed) << path.toStdString();
        const QString message = item.error().message;
        EXPECT_TRUE(message.endsWith(QLatin1Char('.')) && message.size() > 20)
            << path.toStdString() << ": " << message.toStdString();
    }
}

// An http stream plays; while the server holds data back the player reports
// waiting, and it plays on to the end when the data comes.
TEST(PlayerNetworkStreamTest, PlaysAndReportsWaitingWhileStarved)
{
    const int frames = 6 * kRate;
    const auto original = vesk::test::makeSine(frames, kRate);
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("net"));
    ASSERT_TRUE(vesk::test::encodeWithFfmpeg(original, kRate, kChannels, folder + "/s.flac", flacArguments()));
    QFile file(folder + "/s.flac");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    // Sends the first half, then holds the rest back until released.
    std::atomic<bool> released{false};
    vesk::test::LoopbackHttpServer server([&](vesk::test::LoopbackHttpServer::Connection& connection) {
        const qsizetype half = body.size() / 2;
        if (!connection.send(vesk::test::LoopbackHttpServer::head(200,
                {{"Content-Type", "audio/flac"}, {"Content-Length", QByteArray::number(body.size())}}))
            || !connection.send(QByteArrayView(body).first(half)))
            return;
        while (!released.load()) {
            if (!connection.pause(std::chrono::milliseconds(10)))
                return;
        }
        connection.send(QByteArrayView(body).sliced(half));
    }, 4);

    CapturingPlayback playback;
    VeskPlayerItem item(server.url(QStringLiteral("/stream.flac")));
    playback.player->replaceCurrentItem(&item);
    bool sawPlaying = false;
    bool sawWaitingAfterPlaying = false;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::timeControlStatusChanged,
        [&](VeskMediaPlayer::TimeControlStatus status) {
            if (status == VeskMediaPlayer::TimeControlStatus::Playing)
                sawPlaying = true;
            else if (status == VeskMediaPlayer::TimeControlStatus::WaitingToPlay && sawPlaying)
                sawWaitingAfterPlaying = true;
        });
    bool ended = false;
    QObject::connect(playback.player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&] { ended = true; });
    playback.player->play();
    ASSERT_TRUE(vesk::test::waitUntil([&] { return sawWaitingAfterPlaying; }, kPlayTimeout));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(item.isNetworkStream());
    // The server offers no ranges: a live stream, where a seek changes nothing.
    EXPECT_FALSE(item.isSeekable());
    playback.player->seek(1.0, true);
    released.store(true);
    ASSERT_TRUE(vesk::test::waitUntil([&] { return ended; }, kPlayTimeout));
    playback.player.reset();
    const auto captured = vesk::test::readCapture(playback.capturePath);
    ASSERT_EQ(captured.size(), original.size());
    EXPECT_EQ(vesk::test::maxDifference(captured.data(), original.data(), original.size()), 0.0f);
}

} // namespace
