#include "state/AppStateTestSupport.h"
#include "state/QueueScanTestSupport.h"

#include "state/queue/QueuePreferences.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

class RestoreGateTest : public QueueScanTest {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    void storeQueue(const QStringList& paths, qsizetype current)
    {
        PersistedPlaybackState saved;
        saved.trackPaths = paths;
        saved.currentIndex = current;
        saved.currentTrackPath = paths[current];
        saved.repeatMode = QStringLiteral("all");
        harness.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());
    }
    void open(const QStringList& paths, bool play = false)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        state().openURLs(urls, false, play);
    }
    bool idle()
    {
        return !state().isRestorePending() && !state().isScanning() && !state().operations().open.isRunning()
            && !state().playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen();
    }
    void settle()
    {
        waitUntil([&] { return idle(); });
        QCoreApplication::processEvents();
    }
    QStringList queueIDs() const
    {
        QStringList ids;
        for (const Track& track : harness.state->tracks())
            ids.append(track.id);
        return ids;
    }
};

} // namespace

// Files opened while the saved queue is being restored wait for it, then
// come in behind it as one open; a restore that finds nothing usable
// releases them just the same.
TEST_F(RestoreGateTest, OpensDuringTheRestoreWaitAndArriveBehindTheRestoredQueue)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString b = file(QStringLiteral("b.flac"));
    const QString c = file(QStringLiteral("c.flac"));
    const QString d = file(QStringLiteral("d.flac"));

    struct Case {
        const char* name;
        std::optional<QStringList> stored; // none: a stored value that does not decode
        QStringList expectedQueue;
    };
    for (const Case& run : {Case{"restored", QStringList{a, b}, QStringList{a, b, c, d}},
             Case{"undecodable", std::nullopt, QStringList{c, d}}}) {
        SCOPED_TRACE(run.name);
        state().clearPlaylist();
        if (run.stored)
            storeQueue(*run.stored, 1);
        else
            harness.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, QByteArray("{\"trackPaths\": 7}"));

        state().scheduleRestoreSavedPlaybackState(false);
        ASSERT_TRUE(state().isRestorePending());
        open({c});
        EXPECT_EQ(state().scanStatus(), QStringLiteral("Restoring playlist\u2026 queued 1 item(s)\u2026"));
        open({d, c}, true);
        EXPECT_EQ(state().scanStatus(), QStringLiteral("Restoring playlist\u2026 queued 2 item(s)\u2026"));
        EXPECT_FALSE(state().isScanning());

        settle();
        EXPECT_EQ(queueIDs(), run.expectedQueue);
        // The waiting opens asked to play their first track.
        EXPECT_EQ(state().currentIndex(), run.expectedQueue.indexOf(c));
        EXPECT_TRUE(state().queueIntake().intakeGate().afterRestore.isEmpty());
    }
}

// Documents opened at launch come first; once their open has ended the
// saved queue is merged around them, and a save follows.
TEST_F(RestoreGateTest, ALaunchOpenIsFollowedByTheMergeOfTheSavedQueue)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString x = file(QStringLiteral("x.flac"));
    const QString b = file(QStringLiteral("b.flac"));
    storeQueue({a, x, b}, 0);

    state().markSavedStateMergeAfterLaunchOpen();
    open({x}, true);
    EXPECT_TRUE(state().isScanning());
    EXPECT_TRUE(state().playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen());
    settle();

    EXPECT_EQ(queueIDs(), (QStringList{a, x, b}));
    EXPECT_EQ(state().currentIndex(), 1);
    EXPECT_EQ(state().repeatMode(), RepeatMode::all);
    // A later open never merges again.
    state().markSavedStateMergeAfterLaunchOpen();
    EXPECT_FALSE(state().playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen());
}

// A launch whose documents are all refused still merges, and a quit before
// the launch merge started keeps the stored queue rather than saving only
// the opened documents over it.
TEST_F(RestoreGateTest, TheStoredQueueSurvivesARefusedLaunchOpenAndAnEarlyQuit)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString b = file(QStringLiteral("b.flac"));
    const QString x = file(QStringLiteral("x.flac"));
    storeQueue({a, b}, 1);

    state().markSavedStateMergeAfterLaunchOpen();
    state().openURLs({QUrl(QStringLiteral("https://example.org/x.flac"))}, false, true);
    settle();
    EXPECT_EQ(queueIDs(), (QStringList{a, b}));
    EXPECT_EQ(state().currentIndex(), 1);
    state().prepareForTermination();
    const std::optional<QByteArray> stored = harness.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
    ASSERT_TRUE(stored);

    harness.restart();
    state().markSavedStateMergeAfterLaunchOpen();
    open({x}, true);
    state().prepareForTermination();
    EXPECT_EQ(harness.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey), stored);
}
