#include "state/saved/SavedStateTestHost.h"
#include "state/StoredPlaybackState.h"

#include "state/StateTestTracks.h"
#include "state/queue/QueuePreferences.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

using test::storedPlaybackState;

} // namespace

// A current track beyond the entry limit takes the last kept place, and the
// playback values are stored cleaned.
TEST(PlaybackStatePersistence, TheRecordKeepsTheCurrentTrackBeyondTheEntryLimit)
{
    SavedStateParts parts;
    QList<Track> tracks;
    for (qsizetype i = 0; i < PersistedPlaybackState::kMaxEntries + 2; ++i)
        tracks.append(stateTestTrack(QStringLiteral("/m/%1.flac").arg(i)));
    parts.queue.setTracks(tracks);
    parts.queue.setCurrentIndex(tracks.size() - 1);
    parts.host.progressValue = std::nan("");
    parts.host.durationValue = -4;
    parts.host.volumeValue = 1.7f;
    parts.host.repeat = RepeatMode::all;

    const std::optional<PersistedPlaybackState> state = parts.persistence.makePersistedPlaybackState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->trackPaths.size(), PersistedPlaybackState::kMaxEntries);
    EXPECT_EQ(state->trackPaths.last(), tracks.last().id);
    EXPECT_EQ(state->trackPaths.first(), tracks.first().id);
    EXPECT_EQ(state->currentIndex, PersistedPlaybackState::kMaxEntries - 1);
    EXPECT_EQ(state->currentTrackPath, tracks.last().id);
    EXPECT_EQ(state->progress, 0);
    EXPECT_EQ(state->duration, 0);
    EXPECT_EQ(state->volume, 1.0f);
    EXPECT_EQ(state->repeatMode, QStringLiteral("all"));
}

// The save at quit writes the queue unless a restore is pending, a temporary
// session stands in for the queue, or the launch merge is still to come. An
// empty queue clears the saved one only once the user emptied it, not while
// nothing has been restored yet.
TEST(PlaybackStatePersistence, AnImmediateSaveWaitsForTheRestoreAndTheSessions)
{
    enum class Left { queue, earlier, nothing };
    struct Case {
        const char* name;
        bool restorePending;
        bool suppressed;
        bool mergeDue;
        bool emptyQueue;
        bool userEmptiedIt;
        Left left;
    };
    for (const Case& c : {Case{"free", false, false, false, false, false, Left::queue},
             Case{"restoring", true, false, false, false, false, Left::earlier},
             Case{"session", false, true, false, false, false, Left::earlier},
             Case{"merge to come", false, false, true, false, false, Left::earlier},
             Case{"nothing restored yet", false, false, false, true, false, Left::earlier},
             Case{"emptied by the user", false, false, false, true, true, Left::nothing}}) {
        SCOPED_TRACE(c.name);
        SavedStateParts parts;
        PersistedPlaybackState earlier;
        earlier.trackPaths = {QStringLiteral("/m/earlier.flac")};
        parts.preferences.setData(QueuePreferences::kSavedPlaybackStateKey, *earlier.encodeWithinLimit());
        if (c.mergeDue)
            parts.restore.markSavedStateMergeAfterLaunchOpen();
        parts.host.restorePending = c.restorePending;
        parts.persistence.setSuppressPlaybackPersistence(c.suppressed);
        parts.queue.setTracks(stateTestQueue({"a", "b"}));
        parts.queue.setCurrentIndex(1);
        if (c.userEmptiedIt)
            parts.persistence.schedulePlaybackStateSave();
        if (c.emptyQueue)
            parts.queue.clear();

        parts.persistence.schedulePlaybackStateSave(true);
        const std::optional<PersistedPlaybackState> stored = storedPlaybackState(parts.preferences);
        if (c.left == Left::nothing) {
            EXPECT_FALSE(stored);
            continue;
        }
        ASSERT_TRUE(stored);
        const QStringList queued = {QStringLiteral("/m/a.flac"), QStringLiteral("/m/b.flac")};
        EXPECT_EQ(stored->trackPaths, c.left == Left::queue ? queued : earlier.trackPaths);
    }
}

// A queue over the saved state's byte budget is saved cut to a window from
// its top, and the cut is logged in one line with how many tracks were kept
// of how many; a queue within the budget is saved whole, without a word.
TEST(PlaybackStatePersistence, AQueueCutToTheByteBudgetIsLogged)
{
    static QStringList warnings;
    const struct Restore {
        QtMessageHandler previous;
        ~Restore() { qInstallMessageHandler(previous); }
    } restore {qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    })};
    // Paths of 160 bytes: 60,000 of them are over the budget, 1,000 within.
    for (const int count : {1000, 60000}) {
        SCOPED_TRACE(count);
        warnings.clear();
        SavedStateParts parts;
        QList<Track> tracks;
        for (int i = 0; i < count; ++i)
            tracks.append(stateTestTrack(QStringLiteral("/m/%1/%2.flac").arg(QString(142, u'x')).arg(i, 9, 10, QLatin1Char('0'))));
        ASSERT_EQ(tracks.first().id.size(), 160);
        parts.queue.setTracks(tracks);
        parts.queue.setCurrentIndex(0);

        parts.persistence.schedulePlaybackStateSave(true);
        const std::optional<PersistedPlaybackState> stored = storedPlaybackState(parts.preferences);
        ASSERT_TRUE(stored);
        if (count == 1000) {
            EXPECT_EQ(stored->trackPaths.size(), count);
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
            continue;
        }
        EXPECT_LT(stored->trackPaths.size(), count);
        EXPECT_EQ(stored->trackPaths.first(), tracks.first().id);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("keeps %1 of its %2 tracks").arg(stored->trackPaths.size()).arg(count)))
            << warnings.first().toStdString();
    }
}
