#include "state/saved/SavedStateTestHost.h"

#include "state/StateTestTracks.h"
#include "state/queue/QueuePreferences.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

RestoredQueue restoredQueue(const QList<Track>& tracks)
{
    RestoredQueue restored;
    restored.tracks = tracks;
    for (const Track& track : tracks)
        restored.ids.append(track.id);
    return restored;
}

QStringList idsOf(const QList<Track>& tracks)
{
    QStringList ids;
    for (const Track& track : tracks)
        ids.append(track.id);
    return ids;
}

} // namespace

// The separately saved position replaces the state's only when it was saved
// later and for the same track; one that is not trusted is removed.
TEST(PlaybackStateRestore, TheSavedPositionIsTrustedOnlyWhenNewerAndForTheSameTrack)
{
    struct Case {
        const char* name;
        QString track;
        double savedAt;
        bool trusted;
    };
    const QString a = QStringLiteral("/m/a.flac");
    for (const Case& c : {Case{"newer", a, 200, true}, Case{"older", a, 50, false},
             Case{"other track", QStringLiteral("/m/b.flac"), 200, false}}) {
        SCOPED_TRACE(c.name);
        SavedStateParts parts;
        parts.preferences.setData(QueuePreferences::kSavedPlaybackProgressKey,
            *PersistedPlaybackProgress{c.track, 42, 300, true, c.savedAt}.encodeWithinLimit());
        PersistedPlaybackState state;
        state.trackPaths = {a};
        state.currentTrackPath = a;
        state.progress = 7;
        state.savedAt = 100;

        const PersistedPlaybackState result = parts.restore.stateWithSavedProgress(state);
        EXPECT_EQ(result.progress, c.trusted ? 42 : 7);
        EXPECT_EQ(result.wasPlaying, c.trusted);
        EXPECT_EQ(parts.preferences.contains(QueuePreferences::kSavedPlaybackProgressKey), c.trusted);
    }
}

// Applying a saved queue takes its steps in order and loads the current
// track where it was left; a track left near its end starts again, and a
// missing current track leaves the player stopped at it, its place and
// length on show.
TEST(PlaybackStateRestore, ApplyingLoadsTheCurrentTrackWhereItWasLeft)
{
    struct Case {
        const char* name;
        double progress;
        double duration;
        bool available;
        QStringList steps;
        std::optional<double> loadedAt;
        double shownAt;
    };
    const QStringList loads = {"note", "tracks", "shuffle", "load", "upcoming"};
    for (const Case& c : {Case{"midway", 30, 100, true, loads, 30.0, 30},
             Case{"near the end", 99, 100, true, loads, 0.0, 0},
             Case{"missing", 30, 100, false, {"note", "tracks", "shuffle", "stop missing", "upcoming"}, std::nullopt, 30}}) {
        SCOPED_TRACE(c.name);
        SavedStateParts parts;
        QList<Track> tracks = stateTestQueue({"a", "b"});
        tracks[1].isAvailable = c.available;
        PersistedPlaybackState state;
        state.trackPaths = idsOf(tracks);
        state.currentTrackPath = tracks[1].id;
        state.progress = c.progress;
        state.duration = c.duration;
        state.wasPlaying = true;
        state.volume = 0.25f;
        state.repeatMode = QStringLiteral("one");

        parts.restore.applyRestoredPlaybackState(state, restoredQueue(tracks));
        EXPECT_EQ(idsOf(parts.queue.tracks()), idsOf(tracks));
        EXPECT_EQ(parts.queue.currentIndex(), 1);
        EXPECT_EQ(parts.host.steps, c.steps);
        EXPECT_EQ(parts.host.loaded ? std::optional(parts.host.loaded->first) : std::nullopt, c.loadedAt);
        EXPECT_EQ(parts.host.progressValue, c.shownAt);
        EXPECT_EQ(parts.host.durationValue, c.duration);
        EXPECT_EQ(parts.host.volumeValue, 0.25f);
        EXPECT_EQ(parts.host.repeat, RepeatMode::one);
        EXPECT_FALSE(parts.restore.isRestoringSavedPlaybackState());
    }
}

// After a launch open, the saved queue goes in front of what was opened; a
// track in both keeps its queued instance, and the current track stays.
TEST(PlaybackStateRestore, AMergePutsTheSavedQueueInFrontOfTheOpenedTracks)
{
    SavedStateParts parts;
    QList<Track> opened = stateTestQueue({"b", "x"});
    opened[0].title = QStringLiteral("opened b");
    parts.queue.setTracks(opened);
    parts.queue.setCurrentIndex(1);
    PersistedPlaybackState state;
    state.trackPaths = idsOf(stateTestQueue({"a", "b"}));

    parts.restore.mergeRestoredPlaybackState(state, restoredQueue(stateTestQueue({"a", "b"})));
    EXPECT_EQ(idsOf(parts.queue.tracks()), idsOf(stateTestQueue({"a", "b", "x"})));
    EXPECT_EQ(parts.queue.tracks()[1].title, QStringLiteral("opened b"));
    EXPECT_EQ(parts.queue.currentIndex(), 2);
    EXPECT_EQ(parts.host.steps, (QStringList{"note", "tracks", "shuffle", "upcoming"}));
    EXPECT_TRUE(parts.saveSlot.isRunning()) << "the merged queue is saved";
}

// The launch merge waits while a scan runs or opens wait for one.
TEST(PlaybackStateRestore, TheLaunchMergeWaitsForScansAndWaitingOpens)
{
    SavedStateParts parts;
    PersistedPlaybackState saved;
    saved.trackPaths = {QStringLiteral("/m/a.flac")};
    parts.preferences.setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());
    parts.restore.markSavedStateMergeAfterLaunchOpen();
    ASSERT_TRUE(parts.restore.shouldMergeSavedPlaybackStateAfterCurrentOpen());

    parts.host.scanning = true;
    parts.restore.startDeferredMergeIfDue();
    parts.host.scanning = false;
    parts.host.opensWaitForScan = true;
    parts.restore.startDeferredMergeIfDue();
    EXPECT_TRUE(parts.restore.shouldMergeSavedPlaybackStateAfterCurrentOpen());
    EXPECT_FALSE(parts.restore.isRestorePending());

    parts.host.opensWaitForScan = false;
    parts.restore.startDeferredMergeIfDue();
    EXPECT_FALSE(parts.restore.shouldMergeSavedPlaybackStateAfterCurrentOpen());
    EXPECT_TRUE(parts.restore.isRestorePending());
    ASSERT_TRUE(waitUntil([&] { return !parts.restore.isRestorePending(); }));
    EXPECT_EQ(idsOf(parts.queue.tracks()), QStringList{QStringLiteral("/m/a.flac")});
}
