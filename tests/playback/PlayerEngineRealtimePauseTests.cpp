#include "PlayerEngineTestSupport.h"

#include "HighBandResidue.h"
#include "TapTestSupport.h"

#include "playback/VeskEqualizerPreset.h"

#include "support/LoopbackHttpServer.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kChannels = kEngineTestChannels;
constexpr float kTolerance = 1e-6f;
// Frames that play while a device that cannot pause is being stopped, after
// it said what it still held: they are heard again after the resume. The
// output counts them (RealtimeAlsaOutput::stops): as good as none on a
// machine at rest, more when the output thread was held up between the
// count and the stop. This many more may play on the way through ALSA's
// plug layers to the test's own plug-in, whose sanitizer instrumentation
// stretches that moment (23 frames were seen once in such a build).
constexpr int64_t kMostHeardTwice = kSanitizedBuild ? 64 : 3;

struct PauseCase {
    const char* name;
    int rate;            // of the files and the output alike: nothing is converted
    bool canPause;       // the output pauses in hardware
    bool nearBoundary;   // paused while the output holds the end of the first track and the start of the next
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

// A stereo FLAC of frames [first, first + frames) of the reference sine at `rate`.
QString toneFile(const QString& folder, const QString& name, int rate, int frames, int first = 0)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!encodeWithFfmpeg(makeSine(frames, rate, kChannels, first), rate, kChannels, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}))
        return {};
    return path;
}

size_t framesOf(const std::vector<float>& interleaved) { return interleaved.size() / kChannels; }

// What the output played, once it has stopped playing (a pause has reached it).
size_t heardFramesOnceStill(const RealtimeAlsaOutput& output)
{
    return output.heardSizeOnceStill() / kChannels;
}

// The most frames heard twice across a pause that stopped the output at
// heard frame `stoppedAt` (see kMostHeardTwice).
int64_t mostHeardTwice(const RealtimeAlsaOutput& output, size_t stoppedAt)
{
    int64_t late = 0;
    for (const RealtimeAlsaOutput::Stop& stop : output.stops()) {
        if (stop.atFrame == int64_t(stoppedAt))
            late = std::max(late, stop.playedSinceLastLook);
    }
    return kMostHeardTwice + late;
}

bool sameFrames(const std::vector<float>& a, size_t aFrame, const std::vector<float>& b, size_t bFrame, size_t frames)
{
    if ((aFrame + frames) * kChannels > a.size() || (bFrame + frames) * kChannels > b.size())
        return false;
    return maxDifference(a.data() + aFrame * kChannels, b.data() + bFrame * kChannels, frames * kChannels) <= kTolerance;
}

// Where in `source` what was heard from frame `resumedAt` on comes from,
// relative to that frame: 0 when the music went on from the last frame
// heard, negative when frames were heard again, positive when skipped.
std::optional<int64_t> continuationOffset(const std::vector<float>& heard, const std::vector<float>& source,
    size_t resumedAt, int64_t mostTwice)
{
    constexpr size_t kWindow = 64;
    for (int64_t offset = -(mostTwice + 16); offset < int64_t(framesOf(source)); ++offset) {
        const int64_t from = int64_t(resumedAt) + offset;
        if (from >= 0 && sameFrames(heard, resumedAt, source, size_t(from), kWindow))
            return offset;
    }
    return std::nullopt;
}

// What was heard from frame `resumedAt` on is `source` from the last frame
// heard before it to frame `sourceEnd`: nothing skipped, and only the few
// frames an output that cannot pause plays twice (at most `mostTwice`)
// heard again.
void expectGoesOnFromTheLastFrameHeard(const std::vector<float>& heard, size_t resumedAt,
    const std::vector<float>& source, size_t sourceEnd, bool canPause, int64_t mostTwice)
{
    const std::optional<int64_t> offset = continuationOffset(heard, source, resumedAt, mostTwice);
    if (!offset) {
        ADD_FAILURE() << "what was heard after the resume is not the music";
        return;
    }
    // Skipped frames are positive.
    EXPECT_LE(*offset, 0) << "skipped " << *offset << " frames";
    EXPECT_GE(*offset, canPause ? 0 : -mostTwice) << "heard " << -*offset << " frames twice";
    const size_t resumedFrom = size_t(int64_t(resumedAt) + *offset);
    EXPECT_TRUE(sameFrames(heard, resumedAt, source, resumedFrom, sourceEnd - resumedFrom))
        << "the music did not go on to its end";
}

class PlayerEngineRealtimePause : public ::testing::TestWithParam<PauseCase> {};

// Through an output that takes frames in real time, a pause and a resume go
// on from the last frame heard, whether the output could pause in hardware
// or not (as ALSA's dmix cannot): what it held is let go of and rendered
// again; the position read while paused is the one heard. Paused just before the first track's last frame
// is heard, with the next track already in the output, the first track has
// not ended yet, and the two still follow each other without a gap.
TEST_P(PlayerEngineRealtimePause, ResumeGoesOnFromTheLastFrameHeard)
{
    const PauseCase& c = GetParam();
    EngineHarness h;
    RealtimeAlsaOutput output(c.rate, c.canPause);
    const int firstFrames = c.rate + 311;
    const int secondFrames = c.nearBoundary ? c.rate / 2 : 0;
    const QString first = toneFile(h.folder, QStringLiteral("a.flac"), c.rate, firstFrames);
    ASSERT_FALSE(first.isEmpty());
    const QString second = c.nearBoundary
        ? toneFile(h.folder, QStringLiteral("b.flac"), c.rate, secondFrames, firstFrames) : QString();
    h.engine->setVolume(1.0f);
    h.whenEnded = [&] {
        if (h.endedCount == 1 && c.nearBoundary)
            h.engine->play(trackFor(second), true, 0, 1.0f);
    };
    h.engine->play(trackFor(first), true, 0, 1.0f);
    if (c.nearBoundary) {
        h.engine->prepareUpcomingTrack(trackFor(second));
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
    }

    const double firstSeconds = double(firstFrames) / c.rate;
    const double pauseAt = c.nearBoundary ? firstSeconds - 0.06 : firstSeconds / 2;
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= pauseAt; }, kEngineTimeout));
    // What the pause then takes back no longer counts as written.
    const int64_t writtenAtPause = h.engine->player().outputFramesWritten();
    h.engine->pause();
    const size_t heardAtPause = heardFramesOnceStill(output);
    const int64_t mostTwice = mostHeardTwice(output, heardAtPause);
    // Whole frames, read back through seconds.
    EXPECT_NEAR(h.engine->player().currentTime() * c.rate, double(heardAtPause), double(mostTwice) + 0.5);
    if (c.nearBoundary) {
        ASSERT_LT(heardAtPause, size_t(firstFrames));
        ASSERT_GT(writtenAtPause, firstFrames) << "the output did not hold the next track";
        EXPECT_EQ(h.endedCount, 0);
        EXPECT_EQ(h.engine->currentTrack()->id, trackFor(first).id);
    }

    h.engine->togglePlayPause();
    const int ends = c.nearBoundary ? 2 : 1;
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == ends; }, kEngineTimeout));
    h.engine.reset(); // both captures are complete once the output is closed

    const std::vector<float> heard = output.heard();
    const std::vector<float> source = makeSine(firstFrames + secondFrames, c.rate);
    ASSERT_TRUE(sameFrames(heard, 0, source, 0, heardAtPause));
    expectGoesOnFromTheLastFrameHeard(heard, heardAtPause, source, framesOf(source), c.canPause, mostTwice);

    // Whether or not the output could pause in hardware, it let go of what
    // it held, and that was rendered again.
    const size_t written = framesOf(trimmedSilence(output.captured()));
    const size_t played = framesOf(trimmedSilence(heard));
    EXPECT_GT(written, played + size_t(c.rate / 20));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimePause,
    ::testing::Values(PauseCase{"HardwarePause44k", 44100, true, false},
        PauseCase{"HardwarePause48k", 48000, true, false},
        PauseCase{"NoHardwarePause44k", 44100, false, false},
        PauseCase{"NoHardwarePause48k", 48000, false, false},
        PauseCase{"HardwarePauseNearAGaplessBoundary", 44100, true, true},
        PauseCase{"NoHardwarePauseNearAGaplessBoundary", 44100, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct JoinPauseCase {
    const char* name;
    bool canPause;
};

void PrintTo(const JoinPauseCase& c, std::ostream* out) { *out << c.name; }

class PlayerEngineRealtimePauseAtAJoin : public ::testing::TestWithParam<JoinPauseCase> {};

// A pause that lands anywhere from 30 ms before a gapless join to 100 ms
// after it holds (pressed 5 ms apart from 80 ms before the join on: a pause
// reaches the output a period or two after it is pressed): the end of the first track, heard before the pause or handled
// after it, moves the engine on to the second track but never starts the
// music again. A fifth of a second after the output stood still (a pause
// undone plays again within a look or two at the output once the end is
// handled, which the pause's take-back does at once), the engine is paused,
// the output has written nothing more and the position is the heard frame
// in whichever track it lies; the resume goes on from that frame, sample
// for sample.
// The owner answers the end of a track as the queue does: with the next
// track, playing only while the user means the music to play.
TEST_P(PlayerEngineRealtimePauseAtAJoin, HoldsAndGoesOnFromTheHeardFrame)
{
    const JoinPauseCase& c = GetParam();
    constexpr int kRate = 44100;
    constexpr int kFirstFrames = kRate / 5 + 311;
    constexpr int kSecondFrames = kRate * 7 / 20;
    const QString files = makeScratchFolder(QStringLiteral("join-pause"));
    const QString first = toneFile(files, QStringLiteral("a.flac"), kRate, kFirstFrames);
    const QString second = toneFile(files, QStringLiteral("b.flac"), kRate, kSecondFrames, kFirstFrames);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const std::vector<float> source = makeSine(kFirstFrames + kSecondFrames, kRate);

    int offsets = 0;
    int64_t earliest = INT64_MAX; // where the pauses landed, from the join
    int64_t latest = INT64_MIN;
    QStringList playedOn; // where each pause that did not hold landed
    for (int offsetMs = -80; offsetMs <= 100; offsetMs += 5) {
        SCOPED_TRACE(::testing::Message() << "pressed " << offsetMs << " ms after the join");
        ++offsets;
        EngineHarness h;
        RealtimeAlsaOutput output(kRate, c.canPause);
        h.engine->setVolume(1.0f);
        h.whenEnded = [&] {
            if (h.endedCount == 1)
                h.engine->play(trackFor(second), h.engine->shouldPlayWhenReady(), 0, 1.0f);
        };
        h.engine->play(trackFor(first), true, 0, 1.0f);
        h.engine->prepareUpcomingTrack(trackFor(second));
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
        const int64_t pauseAt = kFirstFrames + int64_t(offsetMs) * kRate / 1000;
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().outputFramesPlayed() >= pauseAt; }, kEngineTimeout));
        h.engine->pause();
        const size_t heardAtPause = heardFramesOnceStill(output);
        const int64_t mostTwice = mostHeardTwice(output, heardAtPause);
        earliest = std::min(earliest, int64_t(heardAtPause) - kFirstFrames);
        latest = std::max(latest, int64_t(heardAtPause) - kFirstFrames);
        const int64_t writtenAfterTakeBack = h.engine->player().outputFramesWritten();
        waitUntil([] { return false; }, std::chrono::milliseconds(200));

        const bool held = !h.engine->shouldPlayWhenReady() && framesOf(output.heard()) == heardAtPause
            && h.engine->player().outputFramesWritten() == writtenAfterTakeBack;
        if (!held)
            playedOn.append(QStringLiteral("%1 ms").arg((int64_t(heardAtPause) - kFirstFrames) * 1000 / kRate));
        EXPECT_FALSE(h.engine->shouldPlayWhenReady()) << "the pause was undone";
        EXPECT_EQ(h.engine->player().timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
        EXPECT_EQ(framesOf(output.heard()), heardAtPause) << "the output played on";
        EXPECT_EQ(h.engine->player().outputFramesWritten(), writtenAfterTakeBack) << "the output was written on";
        ASSERT_FALSE(h.playingChanges.empty());
        EXPECT_FALSE(h.playingChanges.back());
        const bool inSecond = heardAtPause >= size_t(kFirstFrames);
        ASSERT_TRUE(h.engine->currentTrack().has_value());
        EXPECT_EQ(h.engine->currentTrack()->id, trackFor(inSecond ? second : first).id);
        const double heardInTrack = double(heardAtPause) - (inSecond ? kFirstFrames : 0);
        EXPECT_NEAR(h.engine->player().currentTime() * kRate, heardInTrack, double(mostTwice) + 0.5);
        ASSERT_FALSE(h.progress.empty());
        EXPECT_NEAR(h.progress.back().time * kRate, heardInTrack, double(mostTwice) + 0.5);
        if (!held)
            continue;

        h.engine->togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == 2; }, kEngineTimeout));
        h.engine.reset();
        const std::vector<float> heard = output.heard();
        ASSERT_TRUE(sameFrames(heard, 0, source, 0, heardAtPause));
        expectGoesOnFromTheLastFrameHeard(heard, heardAtPause, source, framesOf(source), c.canPause, mostTwice);
    }
    EXPECT_TRUE(playedOn.isEmpty()) << playedOn.size() << " of " << offsets
                                    << " pauses played on, heard to: " << playedOn.join(QStringLiteral(", ")).toStdString();
    // Pauses landed before the join, at it, and 100 ms after it.
    EXPECT_LT(earliest, 0) << "no pause landed before the join";
    EXPECT_GT(latest, kRate / 10) << "no pause landed 100 ms after the join";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimePauseAtAJoin,
    ::testing::Values(JoinPauseCase{"HardwarePause", true}, JoinPauseCase{"NoHardwarePause", false}),
    [](const auto& info) { return std::string(info.param.name); });

class PlayerEngineRealtimeUnseekablePause : public ::testing::TestWithParam<JoinPauseCase> {};

// A stream that cannot be asked again (served without ranges, as a radio
// station or some podcast servers do) goes on from the last frame heard
// after a pause, like a file: the frames the output let go of at the pause
// are rendered again, at the volume set while paused from the first of them.
TEST_P(PlayerEngineRealtimeUnseekablePause, GoesOnFromTheHeardFrameAtTheNewVolume)
{
    const JoinPauseCase& c = GetParam();
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 3 / 2;
    constexpr float kVolumeAfter = 0.5f;
    const QString files = makeScratchFolder(QStringLiteral("unseekable-pause"));
    const QString path = toneFile(files, QStringLiteral("live.flac"), kRate, kFrames);
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& connection) {
        if (connection.send(LoopbackHttpServer::head(200,
                {{"Content-Type", "audio/flac"}, {"Content-Length", QByteArray::number(body.size())}})))
            connection.send(body);
    }, 4);
    ASSERT_TRUE(server.isListening());

    EngineHarness h;
    RealtimeAlsaOutput output(kRate, c.canPause);
    h.engine->setVolume(1.0f);
    h.engine->play(Track::fromURL(server.url(QStringLiteral("/live.flac")), std::nullopt, true), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= 0.5; }, kEngineTimeout));
    ASSERT_FALSE(h.engine->player().currentItem()->isSeekable());
    h.engine->pause();
    const size_t heardAtPause = heardFramesOnceStill(output);
    const int64_t mostTwice = mostHeardTwice(output, heardAtPause);
    EXPECT_NEAR(h.engine->player().currentTime() * kRate, double(heardAtPause), double(mostTwice) + 0.5);
    h.engine->setVolume(kVolumeAfter);
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    h.engine.reset();

    const std::vector<float> heard = output.heard();
    const std::vector<float> source = makeSine(kFrames, kRate);
    std::vector<float> quieter = source;
    for (float& sample : quieter)
        sample *= kVolumeAfter;
    ASSERT_TRUE(sameFrames(heard, 0, source, 0, heardAtPause));
    // At the new volume from the first frame after the resume.
    expectGoesOnFromTheLastFrameHeard(heard, heardAtPause, quieter, size_t(kFrames), c.canPause, mostTwice);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeUnseekablePause,
    ::testing::Values(JoinPauseCase{"HardwarePause", true}, JoinPauseCase{"NoHardwarePause", false}),
    [](const auto& info) { return std::string(info.param.name); });

// On an output that cannot pause, another track played after a pause
// starts right after the last frame heard: what the output let go of at the
// pause belongs to the track left behind and is not played again.
TEST(PlayerEngineRealtimePauseThenAnotherTrack, NothingOfTheTrackLeftBehindIsPlayedAgain)
{
    constexpr int kRate = 44100;
    EngineHarness h;
    RealtimeAlsaOutput output(kRate, false);
    const QString first = toneFile(h.folder, QStringLiteral("a.flac"), kRate, kRate);
    // Far on in the same signal: nothing like the first track's end.
    constexpr int kOtherStart = 5 * kRate + 123;
    constexpr int kOtherFrames = kRate / 2;
    const QString other = toneFile(h.folder, QStringLiteral("b.flac"), kRate, kOtherFrames, kOtherStart);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(first), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= 0.4; }, kEngineTimeout));
    h.engine->pause();
    const size_t heardAtPause = heardFramesOnceStill(output);

    h.engine->play(trackFor(other), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    h.engine.reset();

    const std::vector<float> heard = output.heard();
    EXPECT_TRUE(sameFrames(heard, 0, makeSine(kRate, kRate), 0, heardAtPause));
    EXPECT_TRUE(sameFrames(heard, heardAtPause, makeSine(kOtherFrames, kRate, kChannels, kOtherStart), 0,
        size_t(kOtherFrames)));
}

// The gain heard over a stretch of the reference signal, frame by frame:
// heard / source where the source is large enough to read it from, with the
// heard frames aligned on the source by the offset that fits the settled
// stretch [settledFrom, settledTo) best (from `mostTwice` frames heard twice
// on).
struct HeardGain {
    int64_t offset = 0;
    std::vector<std::pair<size_t, float>> gains; // (heard frame, gain)
};

HeardGain heardGain(const std::vector<float>& heard, const std::vector<float>& source, size_t from, size_t to,
    size_t settledFrom, size_t settledTo, int64_t mostTwice)
{
    HeardGain result;
    double bestResidue = INFINITY;
    for (int64_t offset = -std::max<int64_t>(16, mostTwice); offset <= 16; ++offset) {
        double hs = 0, ss = 0, hh = 0;
        for (size_t f = settledFrom; f < settledTo && f < framesOf(heard); ++f) {
            const int64_t at = int64_t(f) + offset;
            if (at < 0 || size_t(at) >= framesOf(source))
                break;
            const double h = heard[f * kChannels];
            const double s = source[size_t(at) * kChannels];
            hs += h * s;
            ss += s * s;
            hh += h * h;
        }
        const double residue = ss > 0 ? hh - hs * hs / ss : INFINITY;
        if (residue < bestResidue) {
            bestResidue = residue;
            result.offset = offset;
        }
    }
    for (size_t f = from; f < to && f < framesOf(heard); ++f) {
        const int64_t at = int64_t(f) + result.offset;
        if (at < 0 || size_t(at) >= framesOf(source))
            break;
        const float reference = source[size_t(at) * kChannels];
        if (std::abs(reference) >= 0.1f)
            result.gains.emplace_back(f, heard[f * kChannels] / reference);
    }
    return result;
}

struct PausedChangeCase {
    const char* name;
    bool canPause;
    float volumeBefore = 0.9f;
    float volumeAfter = 0.9f;
    bool softTransitions = false;
    // The processing before the pause and what is chosen while paused.
    std::optional<AudioDSPConfiguration> dspBefore = std::nullopt;
    std::optional<AudioDSPConfiguration> dspAfter = std::nullopt;
    // The owner takes its time over the report that the music plays (as a
    // window's updates may), while the output already runs again.
    bool slowPlayingReport = false;
};

void PrintTo(const PausedChangeCase& c, std::ostream* out) { *out << c.name; }

AudioDSPConfiguration withPreset(VeskEqualizerPreset preset, bool crossfeed = false)
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = preampDB(preset);
    c.equalizerBandGainsDB = bandGainsDB(preset);
    c.crossfeedEnabled = crossfeed;
    return c;
}

class PlayerEngineRealtimePausedChange : public ::testing::TestWithParam<PausedChangeCase> {};

// What is set while the music stands (the volume, soft transitions, a
// preset, a stage switched) is heard from the first frame after the resume,
// on an output that pauses in hardware and on one that cannot: nothing
// rendered before the pause is heard after it. A volume moved while paused
// holds its new level from 20 ms on; with soft transitions a resume fades
// in from silence and never falls back; a new preset or stage adds no click
// above 4 kHz to a 1 kHz tone over the first 400 ms, and its level is the
// settled one from the start.
TEST_P(PlayerEngineRealtimePausedChange, IsHeardFromTheResume)
{
    const PausedChangeCase& c = GetParam();
    constexpr int kRate = 44100;
    constexpr int kFrames = 2 * kRate;
    constexpr double kPauseSeconds = 0.5;
    constexpr size_t kTwentyMs = kRate / 50;
    constexpr size_t kFourHundredMs = kRate * 2 / 5;
    EngineHarness h;
    RealtimeAlsaOutput output(kRate, c.canPause);
    // The gain is read from the reference signal; a processed signal is a
    // 1 kHz tone at -18 dBFS in float, with no quantization noise to hide a click.
    const bool processed = c.dspBefore || c.dspAfter;
    const std::vector<float> source = processed
        ? sineFrames(1000, kRate, kFrames, kChannels, std::pow(10.0, -18.0 / 20.0))
        : makeSine(kFrames, kRate);
    const QString path = h.folder + QStringLiteral("/tone.wav");
    ASSERT_TRUE(encodeWithFfmpeg(source, kRate, kChannels, path, {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}));
    h.engine->setVolume(c.volumeBefore);
    h.engine->setSoftTransitionsEnabled(c.softTransitions);
    h.engine->applyDSPConfiguration(c.dspBefore.value_or(AudioDSPConfiguration {}));
    h.engine->play(trackFor(path), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= kPauseSeconds; }, kEngineTimeout));
    h.engine->pause();
    const size_t resumedAt = heardFramesOnceStill(output);
    const int64_t mostTwice = mostHeardTwice(output, resumedAt);
    if (c.slowPlayingReport) {
        h.engine->onPlayingChanged = [&h](bool playing) {
            h.playingChanges.push_back(playing);
            if (playing)
                QThread::msleep(60);
        };
    }
    h.engine->setVolume(c.volumeAfter);
    if (c.dspAfter)
        h.engine->applyDSPConfiguration(*c.dspAfter);
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    h.engine.reset();
    const std::vector<float> heard = output.heard();
    ASSERT_GT(framesOf(heard), resumedAt + 3 * kFourHundredMs);

    if (processed) {
        EXPECT_LT(highBandResidueDB(heard, kChannels, kRate, 4000, long(resumedAt + kRate / 100),
                      long(resumedAt + kFourHundredMs)), -100.0);
        // 20 whole cycles at once after the resume, and late on.
        const int window = kRate / 50;
        const double first = amplitudeAt(heard, kChannels, 0, int(resumedAt) + 64, window, 1000, kRate);
        const double late = amplitudeAt(heard, kChannels, 0, int(resumedAt + 2 * kFourHundredMs), window, 1000, kRate);
        EXPECT_NEAR(toDB(first / late), 0.0, 0.5) << "the new setting was not heard from the resume";
        return;
    }
    const float level = c.volumeAfter;
    const HeardGain gain = heardGain(heard, source, resumedAt, resumedAt + 2 * kFourHundredMs,
        resumedAt + kFourHundredMs, resumedAt + 2 * kFourHundredMs, mostTwice);
    ASSERT_FALSE(gain.gains.empty());
    EXPECT_GE(gain.offset, -mostTwice);
    EXPECT_LE(gain.offset, 0);
    if (!c.softTransitions) {
        for (const auto& [frame, g] : gain.gains) {
            if (frame >= resumedAt + kTwentyMs) {
                ASSERT_NEAR(toDB(g / level), 0.0, 1.0) << "at " << frame - resumedAt << " frames after the resume";
            }
        }
        return;
    }
    // A fade from silence: it begins at its first step (not below it: music
    // rendered silent is lost), rises, never falls back, and reaches the volume.
    EXPECT_LE(gain.gains.front().second, 0.1f * level + 0.02f) << "the fade did not begin near silence";
    EXPECT_GE(gain.gains.front().second, 0.05f * level) << "the fade began below its first step";
    float highest = 0;
    for (const auto& [frame, g] : gain.gains) {
        ASSERT_GE(g, highest - 0.002f) << "fell back at " << frame - resumedAt << " frames after the resume";
        highest = std::max(highest, g);
    }
    EXPECT_NEAR(gain.gains.back().second, level, 0.01f) << "the fade did not reach the volume";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimePausedChange,
    ::testing::Values(PausedChangeCase {"VolumeDownNoHardwarePause", false, 0.9f, 0.2f},
        PausedChangeCase {"VolumeUpNoHardwarePause", false, 0.2f, 0.9f},
        PausedChangeCase {"VolumeDownHardwarePause", true, 0.9f, 0.2f},
        PausedChangeCase {"SoftTransitionsNoHardwarePause", false, 0.9f, 0.9f, true},
        PausedChangeCase {"SoftTransitionsHardwarePause", true, 0.9f, 0.9f, true},
        PausedChangeCase {"SoftTransitionsSlowOwnerNoHardwarePause", false, 0.9f, 0.9f, true, std::nullopt,
            std::nullopt, true},
        PausedChangeCase {"PresetNoHardwarePause", false, 1.0f, 1.0f, false,
            withPreset(VeskEqualizerPreset::pop), withPreset(VeskEqualizerPreset::spokenWord)},
        PausedChangeCase {"PresetHardwarePause", true, 1.0f, 1.0f, false,
            withPreset(VeskEqualizerPreset::pop), withPreset(VeskEqualizerPreset::spokenWord)},
        PausedChangeCase {"EqualizerOnNoHardwarePause", false, 1.0f, 1.0f, false, AudioDSPConfiguration {},
            withPreset(VeskEqualizerPreset::spokenWord)},
        PausedChangeCase {"CrossfeedOnNoHardwarePause", false, 1.0f, 1.0f, false,
            withPreset(VeskEqualizerPreset::rock), withPreset(VeskEqualizerPreset::rock, true)},
        PausedChangeCase {"EqualizerOffNoHardwarePause", false, 1.0f, 1.0f, false,
            withPreset(VeskEqualizerPreset::spokenWord), AudioDSPConfiguration {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NextWhilePausedCase {
    const char* name;
    bool canPause;
    bool paused; // Next pressed while paused, or while the music plays
};

void PrintTo(const NextWhilePausedCase& c, std::ostream* out) { *out << c.name; }

class PlayerEngineRealtimeNextNearAJoin : public ::testing::TestWithParam<NextWhilePausedCase> {};

// Next 60 ms before a gapless join, while the output already holds the next
// track's first frames. Pressed while paused, the next track starts at its
// first frame right after the last frame heard; pressed while playing, the
// two go on as they were joined. Either way the next track plays whole
// without running dry, and a pause followed by another track handed over
// (as a second launch does) plays that one whole too.
TEST_P(PlayerEngineRealtimeNextNearAJoin, StartsTheNextTrackAtItsFirstFrame)
{
    const NextWhilePausedCase& c = GetParam();
    constexpr int kRate = 44100;
    EngineHarness h;
    RealtimeAlsaOutput output(kRate, c.canPause);
    const int firstFrames = kRate + 311;
    const int secondFrames = kRate + 57;
    const int otherFrames = kRate / 2;
    // The second follows the first in one signal; the third lies far on in it.
    const int otherStart = 7 * kRate + 5;
    const QString first = toneFile(h.folder, QStringLiteral("a.flac"), kRate, firstFrames);
    const QString second = toneFile(h.folder, QStringLiteral("b.flac"), kRate, secondFrames, firstFrames);
    const QString other = toneFile(h.folder, QStringLiteral("c.flac"), kRate, otherFrames, otherStart);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty() || other.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(first), true, 0, 1.0f);
    h.engine->prepareUpcomingTrack(trackFor(second));
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
    const double pauseAt = double(firstFrames) / kRate - 0.06;
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= pauseAt; }, kEngineTimeout));
    size_t nextAt = 0;
    int64_t mostTwiceAtNext = kMostHeardTwice;
    ASSERT_GT(h.engine->player().outputFramesWritten(), firstFrames) << "the output did not hold the next track";
    if (c.paused) {
        h.engine->pause();
        nextAt = heardFramesOnceStill(output);
        mostTwiceAtNext = mostHeardTwice(output, nextAt);
    }
    h.engine->play(trackFor(second), true, 0, 1.0f);
    if (c.paused) {
        EXPECT_LT(h.engine->player().currentTime(), 0.01) << "the next track does not start at its beginning";
    }

    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= 0.6; }, kEngineTimeout));
    h.engine->pause();
    const size_t otherAt = heardFramesOnceStill(output);
    const int64_t mostTwiceAtOther = mostHeardTwice(output, otherAt);
    h.engine->play(trackFor(other), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    EXPECT_TRUE(h.failures.isEmpty());
    h.engine.reset();

    const std::vector<float> heard = output.heard();
    const std::vector<float> firstSource = makeSine(firstFrames, kRate);
    const std::vector<float> secondSource = makeSine(secondFrames, kRate, kChannels, firstFrames);
    if (!c.paused) {
        // The first track to its end, then the second as they were joined.
        nextAt = size_t(firstFrames);
    }
    ASSERT_TRUE(sameFrames(heard, 0, firstSource, 0, nextAt));
    // Frames heard between the count and the stop of the pause come once more.
    std::optional<size_t> secondBegins;
    for (size_t at = nextAt; at <= nextAt + size_t(mostTwiceAtNext) && !secondBegins; ++at) {
        if (sameFrames(heard, at, secondSource, 0, 64))
            secondBegins = at;
    }
    ASSERT_TRUE(secondBegins.has_value()) << "the next track did not start at its first frame";
    ASSERT_GT(otherAt, *secondBegins);
    EXPECT_TRUE(sameFrames(heard, *secondBegins, secondSource, 0, otherAt - *secondBegins))
        << "the next track did not play on without a break";
    const std::vector<float> otherSource = makeSine(otherFrames, kRate, kChannels, otherStart);
    std::optional<size_t> otherBegins;
    for (size_t at = otherAt; at <= otherAt + size_t(mostTwiceAtOther) && !otherBegins; ++at) {
        if (sameFrames(heard, at, otherSource, 0, size_t(otherFrames)))
            otherBegins = at;
    }
    EXPECT_TRUE(otherBegins.has_value()) << "the track handed over did not play whole";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeNextNearAJoin,
    ::testing::Values(NextWhilePausedCase {"PausedNoHardwarePause", false, true},
        NextWhilePausedCase {"PausedHardwarePause", true, true},
        NextWhilePausedCase {"PlayingNoHardwarePause", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
