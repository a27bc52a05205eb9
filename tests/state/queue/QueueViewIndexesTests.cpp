/*
 * Checks how the index lists behind the playlist view modes are answered: some at once from the
 * queue, others from builds on a thread pool whose results are cached. A fake queue supplies
 * tracks and a revision number, and a pool whose only thread is held back lets a test change the
 * queue or cancel while builds wait. A grouped mode is requested, built on the pool, then
 * announced by the revision signal, after which the same request returns the new arrangement. A
 * result counts only for the queue revision it was built for.
 */
#include "state/queue/QueueViewIndexes.h"

#include "support/TestSupport.h"

#include "state/StateTestTracks.h"

#include "state/SignalCounter.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <latch>

using namespace vesk;
using test::stateTestTrack;

namespace {

// setTracks replaces the tracks and raises the revision in one step. A test that writes to tracks
// directly must raise the revision itself if a cached arrangement is to become stale.
struct FakeQueue : QueueViewSource {
    QList<Track> tracks;
    qint64 revision = 0;
    QSet<QString> favorites;
    QStringList upNext;

    const QList<Track>& queueTracks() const override { return tracks; }
    qint64 trackContentRevision() const override { return revision; }
    const QSet<QString>& favoriteTrackIDs() const override { return favorites; }
    std::span<const QString> pendingUpNextTrackIDs() const override
    {
        // The span points into the storage of upNext, so it holds only until that list is changed.
        return std::span<const QString>(upNext.constData(), size_t(upNext.size()));
    }

    void setTracks(QList<Track> newTracks)
    {
        tracks = std::move(newTracks);
        ++revision;
    }
};

QList<Track> tracksCount(qsizetype count)
{
    QList<Track> tracks;
    for (qsizetype i = 0; i < count; ++i)
        tracks.append(stateTestTrack(QStringLiteral("/m/%1.flac").arg(i)));
    return tracks;
}

QList<qsizetype> descending(qsizetype count)
{
    QList<qsizetype> indexes;
    for (qsizetype i = count - 1; i >= 0; --i)
        indexes.append(i);
    return indexes;
}

// Holds every build until released, so a test can act while one runs.
struct BlockedPool {
    QThreadPool pool;
    std::latch release{1};
    bool released = false;
    BlockedPool()
    {
        pool.setMaxThreadCount(1);
        // This first task takes the only thread and waits on the latch, so builds started later
        // queue up behind it.
        pool.start([this] { release.wait(); });
    }
    ~BlockedPool() { runHeldBuilds(); }
    // Lets the held builds run and waits for them; later builds run at once.
    void runHeldBuilds()
    {
        // The exchange lets the count go down only once: the destructor calls this again after a
        // test did, and a latch must not go below zero.
        if (!std::exchange(released, true))
            release.count_down();
        pool.waitForDone();
    }
};

// Builds wait until the test lets them run (runHeldBuilds).
struct QueueViewIndexesTest : ::testing::Test {
    FakeQueue queue;
    BlockedPool blocked;
    // Built from the queue and the pool, so both are declared before it and destroyed after it.
    QueueViewIndexes views{queue, &blocked.pool};
    test::SignalCounter revisions{&views, &QueueViewIndexes::playlistIndexRevisionChanged};
};

} // namespace

TEST_F(QueueViewIndexesTest, theCheapModesAreComputedOnRequest)
{
    queue.setTracks(tracksCount(10));
    queue.tracks[7].isAvailable = false;
    queue.favorites = {queue.tracks[8].id, queue.tracks[2].id, QStringLiteral("/gone.flac")};
    // One ID is unknown and one is there twice: the expected {7, 1, 7} keeps the order and the
    // repeat and drops the unknown one. Track 7 is listed although it is unavailable.
    queue.upNext = {queue.tracks[7].id, QStringLiteral("/gone.flac"), queue.tracks[1].id, queue.tracks[7].id};

    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::playlist), (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::favorites), (QList<qsizetype>{2, 8}));
    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::upNext), (QList<qsizetype>{7, 1, 7}));
    for (PlaylistViewMode mode : {PlaylistViewMode::playlist, PlaylistViewMode::favorites, PlaylistViewMode::upNext}) {
        EXPECT_FALSE(views.isBuilding(mode));
        EXPECT_FALSE(views.cachedEntry(mode).has_value());
    }
}

TEST_F(QueueViewIndexesTest, aGroupedModeAnswersEmptyThenItsArrangementOnceBuilt)
{
    blocked.runHeldBuilds();
    queue.setTracks(tracksCount(4));

    // The first request only starts the build and has no earlier arrangement to show.
    EXPECT_TRUE(views.trackIndexes(PlaylistViewMode::recentlyAdded).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return revisions.count() == 1; }));
    EXPECT_EQ(views.playlistIndexRevision(), 1);
    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::recentlyAdded), descending(4));
    EXPECT_FALSE(views.isBuilding(PlaylistViewMode::recentlyAdded));
    EXPECT_EQ(views.cachedEntry(PlaylistViewMode::recentlyAdded),
        (TrackIndexCacheEntry{queue.revision, 4, descending(4)}));
}

TEST_F(QueueViewIndexesTest, aChangedQueueShowsTheOldArrangementWithinRangeUntilTheNewOneLands)
{
    blocked.runHeldBuilds();
    queue.setTracks(tracksCount(6));
    views.trackIndexes(PlaylistViewMode::recentlyAdded);
    ASSERT_TRUE(test::waitUntil([&] { return revisions.count() == 1; }));

    queue.setTracks(tracksCount(3));
    views.cancelBuilds();
    // The cached order is 5 down to 0; with three tracks left, only 2, 1 and 0 are still valid
    // indexes. The same request starts the new build.
    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::recentlyAdded), (QList<qsizetype>{2, 1, 0}));
    EXPECT_TRUE(views.isBuilding(PlaylistViewMode::recentlyAdded));
    ASSERT_TRUE(test::waitUntil([&] { return revisions.count() == 2; }));
    EXPECT_EQ(views.cachedEntry(PlaylistViewMode::recentlyAdded)->revision, queue.revision);

    // A move keeps the length but bumps the revision: the cache is stale.
    std::swap(queue.tracks[0], queue.tracks[2]);
    ++queue.revision;
    views.trackIndexes(PlaylistViewMode::recentlyAdded);
    EXPECT_TRUE(views.isBuilding(PlaylistViewMode::recentlyAdded));
}

TEST_F(QueueViewIndexesTest, oneBuildPerModeAndABuildForAnOlderQueueStoresNothing)
{
    queue.setTracks(tracksCount(5));

    views.trackIndexes(PlaylistViewMode::recentlyAdded);
    views.trackIndexes(PlaylistViewMode::recentlyAdded);
    views.trackIndexes(PlaylistViewMode::duplicates);
    EXPECT_TRUE(views.isBuilding(PlaylistViewMode::recentlyAdded));
    EXPECT_TRUE(views.isBuilding(PlaylistViewMode::duplicates));

    // The queue changes while the builds run, without the owner cancelling.
    queue.setTracks(tracksCount(2));
    blocked.runHeldBuilds();
    // Delivers whatever the finished builds posted to this thread, so that the zero count below
    // does not just mean a result still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_FALSE(views.cachedEntry(PlaylistViewMode::recentlyAdded).has_value());
    EXPECT_FALSE(views.isBuilding(PlaylistViewMode::recentlyAdded));

    // The next request builds anew, for the current queue.
    EXPECT_TRUE(views.trackIndexes(PlaylistViewMode::recentlyAdded).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return revisions.count() == 1; }));
    EXPECT_EQ(views.trackIndexes(PlaylistViewMode::recentlyAdded), descending(2));
}

TEST_F(QueueViewIndexesTest, cancelledBuildsAreNeverApplied)
{
    queue.setTracks(tracksCount(5));
    views.trackIndexes(PlaylistViewMode::albums);
    views.cancelBuilds();
    // The mode stops counting as building at once, although the pool has not been released yet.
    EXPECT_FALSE(views.isBuilding(PlaylistViewMode::albums));
    blocked.runHeldBuilds();
    QCoreApplication::processEvents();
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_FALSE(views.cachedEntry(PlaylistViewMode::albums).has_value());
}
