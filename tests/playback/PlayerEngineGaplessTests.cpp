/*
 * Plays short generated tones through a real engine and compares the captured output with the sine
 * they were cut from. The tests load a track paused, name the upcoming one with
 * prepareUpcomingTrack() and usually wait until the player holds it as its next item before going
 * on. Where a join is tested, the harness's whenEnded callback acts as the queue and calls play()
 * for the track that may already be sounding. The last test checks only which preparation is in
 * force, not the sound.
 */
#include "PlayerEngineTestSupport.h"
#include "support/SampleComparison.h"

#include "platform/media/VeskMediaPlayer.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Two halves of one signal: the prepared second follows the first with no
// gap when the owner plays it from the end report, as the queue does.
TEST(PlayerEngineGapless, PreparedNextTrackFollowsWithoutAGap)
{
    EngineHarness h;
    constexpr int kFirstFrames = 30011; // no codec frame boundary
    constexpr int kSecondFrames = 20000;
    const QString first = makeToneFile(h.folder, QStringLiteral("a.flac"), kFirstFrames);
    // The last argument is the frame of the sine at which this file starts. With b.flac starting
    // at frame 30011, the two files together equal one unbroken sine of 50011 frames.
    const QString second = makeToneFile(h.folder, QStringLiteral("b.flac"), kSecondFrames, kFirstFrames);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // Full volume leaves the samples unscaled, which the 1e-6 comparison at the end depends on.
    h.engine->setVolume(1.0f);

    h.engine->play(trackFor(first), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->prepareUpcomingTrack(trackFor(second));
    // The track ID is known as soon as the request is made, while the item turns up in the player
    // later, hence the wait that follows.
    EXPECT_EQ(h.engine->preparedUpcomingTrackID(), trackFor(second).id);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));

    // When the first ends, the second already sounds: the output never
    // stopped between them.
    QUrl soundingAtEnd;
    bool playingAtEnd = false;
    h.whenEnded = [&] {
        // The second track's end comes here too; without this check it would be played again and
        // overwrite what was recorded at the join.
        if (h.endedCount != 1)
            return;
        // Read before play() is called, so that the values show what the player did by itself at
        // the join and not what play() caused.
        const VeskPlayerItem* item = h.engine->player().currentItem();
        soundingAtEnd = item ? item->url() : QUrl();
        playingAtEnd = h.engine->player().rate() > 0;
        h.engine->play(trackFor(second), true, 0, 1.0f);
    };
    std::vector<VeskMediaPlayer::TimeControlStatus> statuses;
    h.engine->togglePlayPause();
    QObject::connect(&h.engine->player(), &VeskMediaPlayer::timeControlStatusChanged,
        [&](VeskMediaPlayer::TimeControlStatus status) {
            // A pause after the last track's end is no fault of the join, so statuses from then on
            // are left out.
            if (h.endedCount < 2)
                statuses.push_back(status);
        });
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 2; }, kEngineTimeout));
    EXPECT_EQ(soundingAtEnd, QUrl::fromLocalFile(second));
    EXPECT_TRUE(playingAtEnd);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), VeskMediaPlayer::TimeControlStatus::Paused), 0);
    EXPECT_EQ(h.engine->currentTrack()->id, trackFor(second).id);
    EXPECT_FALSE(h.engine->preparedUpcomingTrackID().has_value());

    // Silence inserted at the join would lengthen the capture, so the size check catches it before
    // any samples are compared. Both sides are trimmed the same way, so that zero samples at the
    // sine's own ends do not count as a difference.
    const std::vector<float> captured = trimmedSilence(h.finishCapture());
    const std::vector<float> source = trimmedSilence(makeSine(kFirstFrames + kSecondFrames, kEngineTestRate));
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}

// Two consecutive CUE segments of one file: the second, prepared with its
// start, follows the first sample for sample, and playing it (from its
// segment start, as the queue does) keeps it sounding where it is.
TEST(PlayerEngineGapless, NextSegmentOfTheSameFileFollowsWithoutAGap)
{
    EngineHarness h;
    constexpr int kFrames = 2 * kEngineTestRate;
    const QString path = makeToneFile(h.folder, QStringLiteral("album.flac"), kFrames);
    ASSERT_FALSE(path.isEmpty());
    // Both segments share one path, so the number and start go into the ID to tell them apart: the
    // second one's ends in "#cue=2:0.693333".
    auto segment = [&](int number, double start, double end) {
        Track track = trackFor(path);
        track.id = path + QStringLiteral("#cue=%1:%2").arg(number).arg(start, 0, 'f', 6);
        track.segmentStart = start;
        track.segmentEnd = end;
        return track;
    };
    // Times are in CD frames of 1/75 s, 588 samples each at 44100 Hz: 52 * 588 = 30576 and 113 *
    // 588 = 66444. The file holds 88200 frames, so the second segment has to stop at its own end
    // and not at the file's.
    const Track first = segment(1, 0, 52.0 / 75);       // 30576 frames
    const Track second = segment(2, 52.0 / 75, 113.0 / 75); // to frame 66444
    h.engine->setVolume(1.0f);
    h.engine->play(first, false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->prepareUpcomingTrack(second);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));

    // Connected once both segments are loaded, so that only seeks made during playback are
    // collected.
    std::vector<double> seeks;
    QObject::connect(&h.engine->player(), &VeskMediaPlayer::seekCompleted,
        [&](VeskPlayerItem*, double seconds) { seeks.push_back(seconds); });
    h.whenEnded = [&] {
        // By now the second segment is already sounding from this start. A seek back to it would
        // repeat what was heard, which the empty seek list and the capture's length rule out.
        if (h.endedCount == 1)
            h.engine->play(second, true, *second.segmentStart, 1.0f);
    };
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 2; }, kEngineTimeout));
    EXPECT_TRUE(seeks.empty());
    EXPECT_EQ(h.engine->currentTrack()->id, second.id);

    const std::vector<float> captured = trimmedSilence(h.finishCapture());
    const std::vector<float> source = trimmedSilence(makeSine(66444, kEngineTestRate));
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}

// Skipping ahead to the prepared track uses the item opened for it, from its
// beginning.
TEST(PlayerEngineGapless, PlayingThePreparedTrackEarlyStartsItFromTheBeginning)
{
    EngineHarness h;
    constexpr int kFrames = 20000;
    const QString first = makeToneFile(h.folder, QStringLiteral("a.flac"), kEngineTestRate);
    const QString second = makeToneFile(h.folder, QStringLiteral("b.flac"), kFrames, 5000);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(first), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->prepareUpcomingTrack(trackFor(second));
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
    // Kept only to compare addresses: play() must take over this very item, not open the file a
    // second time.
    const VeskPlayerItem* prepared = h.engine->player().nextItem();

    h.engine->play(trackFor(second), true, 0, 1.0f);
    // Checked without waiting, since the handover has to be complete when play() returns. The next
    // slot must be empty as well, or the same item would be due again after itself.
    EXPECT_EQ(h.engine->player().currentItem(), prepared);
    EXPECT_EQ(h.engine->player().nextItem(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));

    const std::vector<float> captured = trimmedSilence(h.finishCapture());
    // b.flac was cut from frame 5000 of the sine, so the expected samples start there. The first
    // track was loaded paused, and none of it may appear in the capture.
    const std::vector<float> source = makeSine(kFrames, kEngineTestRate, kEngineTestChannels, 5000);
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}

// Follows one engine through replaced, failed, refused and stopped preparations. The checks made
// without a wait show what must hold as soon as the call returns; the others depend on the answer
// from opening the file.
TEST(PlayerEngineGapless, PreparationFollowsTheLatestRequestOnly)
{
    EngineHarness h;
    const QString a = makeToneFile(h.folder, QStringLiteral("a.flac"), kEngineTestRate / 10);
    const QString b = makeToneFile(h.folder, QStringLiteral("b.flac"), kEngineTestRate / 10);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    h.engine->play(trackFor(a), false, 0, 1.0f);

    // Asking for another track cancels the first; its late answer changes
    // nothing.
    h.engine->prepareUpcomingTrack(trackFor(a));
    // No events are handled between the two requests, so the first is still open when the second
    // replaces it.
    h.engine->prepareUpcomingTrack(trackFor(b));
    ASSERT_TRUE(waitUntil([&] { return h.engine->hasPreparedUpcomingItem(); }, kEngineTimeout));
    EXPECT_EQ(h.engine->preparedUpcomingTrackID(), trackFor(b).id);

    // A folder is not prepared; an unavailable track clears the preparation.
    Track folder = trackFor(QDir(h.folder).absolutePath());
    h.engine->prepareUpcomingTrack(folder);
    // The folder's ID is accepted at first and dropped only when opening it has failed, so the
    // test sees it set and then waits for it to clear.
    EXPECT_EQ(h.engine->preparedUpcomingTrackID(), folder.id);
    ASSERT_TRUE(waitUntil([&] { return !h.engine->preparedUpcomingTrackID().has_value(); }, kEngineTimeout));
    EXPECT_FALSE(h.engine->hasPreparedUpcomingItem());

    // Prepares b again so that the unavailable track below has a finished preparation to clear.
    h.engine->prepareUpcomingTrack(trackFor(b));
    ASSERT_TRUE(waitUntil([&] { return h.engine->hasPreparedUpcomingItem(); }, kEngineTimeout));
    Track unavailable = trackFor(b);
    // The ID is still that of b, which is prepared at this point, so the availability alone must
    // decide that the preparation goes.
    unavailable.isAvailable = false;
    h.engine->prepareUpcomingTrack(unavailable);
    EXPECT_FALSE(h.engine->preparedUpcomingTrackID().has_value());
    EXPECT_EQ(h.engine->player().nextItem(), nullptr);

    // After stop nothing is prepared.
    h.engine->prepareUpcomingTrack(trackFor(b));
    h.engine->stop();
    EXPECT_FALSE(h.engine->preparedUpcomingTrackID().has_value());
    // The condition is never true, so this handles events for the full 300 ms and its result is
    // ignored. An answer to the request made just before stop() has that time to arrive and must
    // not bring the preparation back.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(h.engine->hasPreparedUpcomingItem());
}

} // namespace
