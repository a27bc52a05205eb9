#include "PlayerEngineTestSupport.h"
#include "support/SampleComparison.h"

#include "platform/media/VeskMediaPlayer.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The test output consumes audio as fast as it is given, so the tests steer
// playback from paused states and read what was played from the capture.
TEST(PlayerEngineTransport, LoadsSeeksWhilePausedThenPlaysPausesAndResumes)
{
    EngineHarness h;
    constexpr int kFrames = kEngineTestRate * 3;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(1.0f);

    h.engine->play(trackFor(path), false, 0, 1.0f);
    // Reported at once, before anything plays, and with the length once
    // the item is ready.
    ASSERT_EQ(h.progress.size(), 1u);
    EXPECT_EQ(h.progress[0].time, 0.0);
    EXPECT_EQ(h.progress[0].duration, 0.0);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    ASSERT_EQ(h.progress.size(), 2u);
    EXPECT_EQ(h.progress[1].time, 0.0);
    EXPECT_NEAR(h.progress[1].duration, 3.0, 1e-9);
    ASSERT_TRUE(h.engine->nowPlayingInfo().has_value());
    EXPECT_EQ(h.engine->nowPlayingInfo()->artist, QStringLiteral("Vesk"));
    EXPECT_NEAR(*h.engine->nowPlayingInfo()->durationSeconds, 3.0, 1e-9);

    // A seek neither reports progress nor changes the playing state; Now
    // Playing follows it.
    h.engine->seek(1.0);
    ASSERT_TRUE(waitUntil([&] { return h.engine->nowPlayingInfo()->elapsedSeconds >= 1.0 - 0.05; },
        kEngineTimeout));
    EXPECT_EQ(h.progress.size(), 2u);
    EXPECT_EQ(h.playingChanges.size(), 2u);

    h.engine->togglePlayPause();
    EXPECT_EQ(h.playingChanges.back(), true);
    EXPECT_EQ(h.engine->nowPlayingInfo()->rate, 1.0);
    h.engine->pause();
    EXPECT_EQ(h.playingChanges.back(), false);
    EXPECT_FALSE(h.engine->shouldPlayWhenReady());
    EXPECT_EQ(h.engine->nowPlayingInfo()->rate, 0.0);
    EXPECT_EQ(h.engine->player().timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
    h.engine->togglePlayPause();
    EXPECT_EQ(h.playingChanges.back(), true);

    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    // The intent to play survives the end; the owner decides what follows.
    EXPECT_TRUE(h.engine->shouldPlayWhenReady());
    EXPECT_TRUE(h.failures.isEmpty());

    // What was heard: the file from the seek target (within the seek's
    // tolerance) to its end, nothing lost or repeated around the pause.
    const std::vector<float> captured = nonSilentFrames(h.finishCapture());
    const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
    const size_t capturedFrames = captured.size() / kEngineTestChannels;
    ASSERT_GT(capturedFrames, size_t(kEngineTestRate * 1.9));
    ASSERT_LE(capturedFrames, size_t(kEngineTestRate * 2.05) + 1);
    const size_t offset = source.size() - captured.size();
    EXPECT_LE(maxDifference(captured.data(), source.data() + offset, captured.size()), 1e-6f);
}

TEST(PlayerEngineTransport, StartOffsetIsClampedToTheDurationAndReported)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("short.flac"), kEngineTestRate * 2);
    ASSERT_FALSE(path.isEmpty());

    h.engine->play(trackFor(path), true, 12.5, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.progress.size() >= 2; }, kEngineTimeout));
    EXPECT_EQ(h.progress[0].time, 12.5);
    EXPECT_NEAR(h.progress[1].time, 2.0, 1e-9);
    EXPECT_NEAR(h.progress[1].duration, 2.0, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty(); }, kEngineTimeout));
    EXPECT_EQ(h.playingChanges.front(), true);
}

// Not playing at the load and once the item is ready; the length comes with
// the ready item, not with the first periodic report (which never comes
// while paused), so that the window's position bar has its scale at once.
TEST(PlayerEngineTransport, WithoutAutoplayReportsNotPlayingAtLoadAndTheLengthWhenReady)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate);
    ASSERT_FALSE(path.isEmpty());

    h.engine->play(trackFor(path), false, -3, 1.0f);
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    EXPECT_EQ(h.progress.front().time, 0.0);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    EXPECT_EQ(h.playingChanges, (std::vector<bool>{false, false}));
    EXPECT_EQ(h.engine->player().timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
    EXPECT_EQ(h.progress.back().time, 0.0);
    EXPECT_NEAR(h.progress.back().duration, 1.0, 1e-9);
}

TEST(PlayerEngineTransport, UnreadableFileReportsNotPlayingThenTheFailure)
{
    EngineHarness h;
    const QString path = h.folder + QStringLiteral("/broken.flac");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not audio at all, just some text that no decoder accepts");
    file.close();

    h.engine->play(trackFor(path), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return !h.failures.isEmpty(); }, kEngineTimeout));
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    EXPECT_FALSE(h.failures.front().isEmpty());
    EXPECT_FALSE(h.engine->shouldPlayWhenReady());
    // The failed track stays current for the owner to decide.
    EXPECT_TRUE(h.engine->currentTrack().has_value());
}

// A report of the replaced item never reaches the callbacks: its status,
// its start-offset seek and its end all belong to an older load.
TEST(PlayerEngineTransport, LateReportsOfAReplacedItemDoNothing)
{
    EngineHarness h;
    const QString first = makeToneFile(h.folder, QStringLiteral("a.flac"), kEngineTestRate / 4);
    const QString second = makeToneFile(h.folder, QStringLiteral("b.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    // A starts loading with a start offset (its ready handling and seek
    // completion are pending), then B replaces it at once.
    h.engine->play(trackFor(first), true, 0.1, 1.0f);
    h.engine->play(trackFor(second), false, 0, 1.0f);
    h.progress.clear();
    h.playingChanges.clear();

    // B becomes ready, paused; A's reports must not start anything.
    ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty(); }, kEngineTimeout));
    // Give A's decoder every chance to report (its end would come after
    // 0.25 s of play).
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    // B's length, at its start; nothing of A's.
    for (const auto& report : h.progress) {
        EXPECT_EQ(report.time, 0.0);
        EXPECT_NEAR(report.duration, 3.0, 1e-9);
    }
    EXPECT_EQ(h.endedCount, 0);
    EXPECT_EQ(h.engine->currentTrack()->id, trackFor(second).id);
    EXPECT_EQ(h.engine->player().timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
}

TEST(PlayerEngineTransport, StopReportsAndClearsButKeepsTheLoop)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 4);
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->setABLoop(1.0, 2.0);

    h.playingChanges.clear();
    h.progress.clear();
    h.engine->stop();
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    ASSERT_EQ(h.progress.size(), 1u);
    EXPECT_EQ(h.progress[0].time, 0.0);
    EXPECT_EQ(h.progress[0].duration, 0.0);
    EXPECT_FALSE(h.engine->nowPlayingInfo().has_value());
    EXPECT_FALSE(h.engine->currentTrack().has_value());
    EXPECT_EQ(h.engine->abLoopStart(), 1.0);
    EXPECT_EQ(h.engine->abLoopEnd(), 2.0);

    // Nothing loaded: a toggle refuses.
    h.playingChanges.clear();
    h.engine->togglePlayPause();
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    // Seeks are ignored without an item, and for bad positions.
    h.engine->seek(-1);
    h.engine->seek(std::nan(""));
}

TEST(PlayerEngineTransport, ToggleWhileLoadingPausesTheIntent)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate);
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), true, 0, 1.0f);
    h.engine->togglePlayPause();
    EXPECT_FALSE(h.engine->shouldPlayWhenReady());
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() >= 2; }, kEngineTimeout));
    EXPECT_EQ(h.playingChanges, (std::vector<bool>{false, false}));
    EXPECT_EQ(h.engine->player().timeControlStatus(), VeskMediaPlayer::TimeControlStatus::Paused);
}

} // namespace
