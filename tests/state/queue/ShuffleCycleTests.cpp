/*
 * Checks the shuffle order of a queue: which track comes next, what counts as heard, and how both
 * survive a save and restore. A cycle keeps two lists of queue indexes, one still to play and one
 * already started. reset or restore fills them, nextIndex takes an index to play, and
 * recordSelection then enters the started track in the history. Callers pass the current tracks
 * along with these calls, so entries that have gone or become unavailable can be dropped. Tests
 * that need an exact order pass in keepOrder, others compare the lists as sets.
 */
#include "state/queue/ShuffleCycle.h"

#include "state/StateTestTracks.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;
using test::stateTestQueue;
using test::stateTestTrack;

namespace {

// Fisher–Yates with this source leaves every list in its order, so orders
// become predictable.
qsizetype keepOrder(qsizetype)
{
    return 0;
}

QList<Track> queueOfSize(qsizetype count)
{
    QList<Track> tracks;
    for (qsizetype i = 0; i < count; ++i)
        tracks.append(stateTestTrack(QStringLiteral("/m/%1.flac").arg(i)));
    return tracks;
}

QSet<qsizetype> asSet(const QList<qsizetype>& list)
{
    return QSet<qsizetype>(list.cbegin(), list.cend());
}

// The indexes a cycle should play. An excluded value of -1 matches no index, so then every
// available track is included.
QSet<qsizetype> availableExcept(const QList<Track>& tracks, qsizetype excluded)
{
    QSet<qsizetype> result;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks[i].isAvailable && i != excluded)
            result.insert(i);
    }
    return result;
}

// Plays the queue as the owner does: take the next index, play it, record it.
struct ShufflePlayer {
    QList<Track> tracks;
    ShuffleCycle cycle;
    std::optional<qsizetype> current;

    std::optional<qsizetype> advance(bool wrap)
    {
        // With nothing left to play, current is not touched, so a later call with wrap still knows
        // which track ended.
        const std::optional<qsizetype> next = cycle.nextIndex(tracks, current, wrap);
        if (next) {
            current = next;
            cycle.recordSelection(tracks, *next, true);
        }
        return next;
    }
};

} // namespace

TEST(ShuffleCycle, aResetQueuesTheOtherAvailableTracksAroundTheCurrentOne)
{
    QList<Track> tracks = stateTestQueue({"a", "b", "c", "d"});
    tracks[2].isAvailable = false;
    ShuffleCycle cycle;

    // The current track goes to the history and track 2 is unavailable, so 1 and 3 are left to
    // play.
    cycle.reset(true, tracks, 0);
    EXPECT_EQ(cycle.history(), QList<qsizetype>{0});
    EXPECT_EQ(asSet(cycle.queue()), (QSet<qsizetype>{1, 3}));

    cycle.reset(true, tracks, std::nullopt);
    EXPECT_TRUE(cycle.history().isEmpty());
    EXPECT_EQ(asSet(cycle.queue()), (QSet<qsizetype>{0, 1, 3}));

    // Index 9 lies outside the four tracks and counts as no current track: all three available
    // ones are queued.
    cycle.reset(true, tracks, 9);
    EXPECT_TRUE(cycle.history().isEmpty());
    EXPECT_EQ(cycle.queue().size(), 3);

    cycle.reset(false, tracks, 0);
    EXPECT_TRUE(cycle.history().isEmpty());
    EXPECT_TRUE(cycle.queue().isEmpty());
}

// Every available track plays exactly once per cycle, whatever the queue
// holds; a new cycle leaves out the track that ended the previous one.
TEST(ShuffleCycle, everyAvailableTrackPlaysOncePerCycle)
{
    struct Case {
        const char* name;
        QList<Track> tracks;
    };
    QList<Track> withGaps = queueOfSize(12);
    for (qsizetype i : {0, 3, 4, 11})
        withGaps[i].isAvailable = false;
    // Tracks 1, 5 and 6 become copies with one ID. Each must still play once, which holds only if
    // the cycle tells tracks apart by index and not by ID.
    QList<Track> repeatedIDs = queueOfSize(8);
    repeatedIDs[5] = repeatedIDs[1];
    repeatedIDs[6] = repeatedIDs[1];
    const Case cases[] = {
        {"plain", queueOfSize(10)},
        {"unavailable tracks", withGaps},
        {"repeated ids", repeatedIDs},
        {"two tracks", queueOfSize(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShufflePlayer player{c.tracks, ShuffleCycle(), std::nullopt};
        player.current = *availableExcept(c.tracks, -1).cbegin();
        player.cycle.reset(true, c.tracks, player.current);

        QList<qsizetype> firstCycle;
        while (const auto next = player.advance(false))
            firstCycle.append(*next);
        EXPECT_EQ(firstCycle.size(), asSet(firstCycle).size());
        // The first history entry is the track the cycle started from. It is still there because
        // the start and one cycle together do not exceed the queue length, which bounds the
        // history.
        EXPECT_EQ(asSet(firstCycle), availableExcept(c.tracks, player.cycle.history().first()));

        for (int round = 0; round < 3; ++round) {
            const qsizetype ended = *player.current;
            const qsizetype cycleLength = availableExcept(c.tracks, ended).size();
            QList<qsizetype> drawn;
            // A missing draw becomes -1, which is in no expected set, so a cycle that stops short
            // fails the comparison.
            for (qsizetype i = 0; i < cycleLength; ++i)
                drawn.append(player.advance(true).value_or(-1));
            EXPECT_EQ(drawn.size(), asSet(drawn).size());
            EXPECT_EQ(asSet(drawn), availableExcept(c.tracks, ended));
            EXPECT_TRUE(player.cycle.queue().isEmpty());
        }
    }
}

TEST(ShuffleCycle, theEndOfACycleStopsWithoutWrapAndPlaysRecentTracksLastWithWrap)
{
    ShufflePlayer player{stateTestQueue({"a", "b", "c"}), ShuffleCycle(keepOrder), 0};
    player.cycle.reset(true, player.tracks, 0);
    EXPECT_EQ(player.advance(false), 1);
    EXPECT_EQ(player.advance(false), 2);
    EXPECT_EQ(player.advance(false), std::nullopt);

    // The track that just ended (2) is left out; 1 was heard more recently
    // than 0, so it comes last.
    EXPECT_EQ(player.advance(true), 0);
    // Of the two candidates, 2 / 2 = 1 may be held back as recent.
    EXPECT_EQ(player.advance(true), 1);
}

TEST(ShuffleCycle, aNewOrderPutsUpToHalfOfTheRecentCandidatesAtItsEnd)
{
    ShuffleCycle cycle(keepOrder);
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < 10; ++i)
        candidates.append(i);

    // Ten candidates allow five recent ones. The list names three distinct ones, 7 counting once
    // despite its repeat, and they move to the end in candidate order: 3, 7, 9.
    const QList<qsizetype> order = cycle.smartShuffledOrder(candidates, {7, 3, 7, 9});
    EXPECT_EQ(order, (QList<qsizetype>{0, 1, 2, 4, 5, 6, 8, 3, 7, 9}));

    // Only n / 2 of the most recent count as recent.
    EXPECT_EQ(cycle.smartShuffledOrder({0, 1, 2, 3}, {0, 1, 2, 3}), (QList<qsizetype>{0, 1, 2, 3}));
    // The recent list runs from oldest to newest. Its last two entries are 1 and 0, so these go to
    // the end, while 2 and 3, though listed, stay in front.
    EXPECT_EQ(cycle.smartShuffledOrder({0, 1, 2, 3}, {3, 2, 1, 0}), (QList<qsizetype>{2, 3, 0, 1}));
    // Repeats are dropped, the first occurrence keeps its place.
    EXPECT_EQ(cycle.smartShuffledOrder({4, 2, 4, 1}, {}), (QList<qsizetype>{4, 2, 1}));
    EXPECT_EQ(cycle.smartShuffledOrder({5, 5}, {5}), QList<qsizetype>{5});
    EXPECT_TRUE(cycle.smartShuffledOrder({}, {1}).isEmpty());

    // With the system's generator the recent ones still come last.
    ShuffleCycle random;
    const QList<qsizetype> shuffled = random.smartShuffledOrder(candidates, {7, 3, 7, 9});
    EXPECT_EQ(asSet(shuffled.mid(7)), (QSet<qsizetype>{3, 7, 9}));
    EXPECT_EQ(asSet(shuffled), asSet(candidates));
}

TEST(ShuffleCycle, aSingleTrackQueueRepeatsOnlyWithWrap)
{
    ShuffleCycle cycle;
    const QList<Track> one = stateTestQueue({"a"});
    cycle.reset(true, one, 0);
    EXPECT_EQ(cycle.nextIndex(one, 0, true), 0);
    EXPECT_EQ(cycle.nextIndex(one, std::nullopt, true), 0);
    EXPECT_EQ(cycle.nextIndex(one, 0, false), std::nullopt);
    QList<Track> missing = one;
    missing[0].isAvailable = false;
    EXPECT_EQ(cycle.nextIndex(missing, 0, true), std::nullopt);
    EXPECT_EQ(cycle.nextIndex({}, std::nullopt, true), std::nullopt);
}

TEST(ShuffleCycle, onlyTheEndedTrackAvailableLeavesNothingToPlay)
{
    QList<Track> tracks = stateTestQueue({"a", "b", "c"});
    tracks[1].isAvailable = false;
    tracks[2].isAvailable = false;
    ShuffleCycle cycle;
    cycle.reset(true, tracks, 0);
    // Unlike the queue of one track above, this one has three entries, so the ended track is not
    // repeated even with wrap, although nothing else can play.
    EXPECT_EQ(cycle.nextIndex(tracks, 0, true), std::nullopt);
}

TEST(ShuffleCycle, aTrackStartedDirectlyLeavesTheCycleAndPreviousReturnsBeforeIt)
{
    ShufflePlayer player{stateTestQueue({"a", "b", "c", "d", "e"}), ShuffleCycle(keepOrder), 0};
    player.cycle.reset(true, player.tracks, 0);
    const qsizetype second = *player.advance(true);

    player.cycle.recordSelection(player.tracks, 3, true); // double-click on row 3
    EXPECT_FALSE(player.cycle.queue().contains(3));
    EXPECT_EQ(player.cycle.history(), (QList<qsizetype>{0, second, 3}));

    // Stepping back drops the last entry, 3, and returns the one before it, here 1.
    EXPECT_EQ(player.cycle.stepBackInHistory(), second);
    // A start that comes from stepping back is recorded with false; the history stays at {0, 1}.
    player.cycle.recordSelection(player.tracks, second, false);
    EXPECT_EQ(player.cycle.history(), (QList<qsizetype>{0, second}));
    EXPECT_EQ(player.cycle.stepBackInHistory(), 0);
    // Only the current track left: Previous falls back to the queue order.
    EXPECT_EQ(player.cycle.stepBackInHistory(), std::nullopt);
    EXPECT_EQ(player.cycle.history(), QList<qsizetype>{0});

    // Track 0 is already the last entry and is not entered twice; 17 on the next line is outside
    // the five tracks and is ignored.
    player.cycle.recordSelection(player.tracks, 0, true);
    player.cycle.recordSelection(player.tracks, 17, true);
    EXPECT_EQ(player.cycle.history(), QList<qsizetype>{0});
}

TEST(ShuffleCycle, theHistoryIsBoundedByTheQueueLength)
{
    const QList<Track> tracks = queueOfSize(50);
    ShufflePlayer player{tracks, ShuffleCycle(), 0};
    player.cycle.reset(true, tracks, 0);
    for (int i = 0; i < 140; ++i)
        player.advance(true);
    EXPECT_EQ(player.cycle.history().size(), 50);

    // A restored history may be longer until the next start.
    QStringList longHistory;
    for (int i = 0; i < 120; ++i)
        longHistory.append(tracks[i % 50].id);
    player.cycle.restore(true, tracks, 0, QStringList{}, longHistory);
    EXPECT_GT(player.cycle.history().size(), 50);
    // Recording a start is what trims the history: older entries go and the new one, 4, stands
    // last.
    player.cycle.recordSelection(tracks, 4, true);
    EXPECT_EQ(player.cycle.history().size(), 50);
    EXPECT_EQ(player.cycle.history().last(), 4);
}

TEST(ShuffleCycle, unavailableTracksAreSkippedAndPrunedFromBothLists)
{
    ShufflePlayer player{stateTestQueue({"a", "b", "c", "d"}), ShuffleCycle(keepOrder), 0};
    player.cycle.reset(true, player.tracks, 0); // queue: 3, 2, 1 (1 next)
    player.advance(true);                     // plays 1
    player.tracks[1].isAvailable = false;
    player.tracks[2].isAvailable = false;

    // The look-ahead prunes as well: 2 leaves the queue, so 3 comes next, and the already played 1
    // leaves the history.
    EXPECT_EQ(player.cycle.upcomingIndex(player.tracks), 3);
    EXPECT_EQ(player.cycle.history(), QList<qsizetype>{0});
    EXPECT_EQ(player.advance(false), 3);
    EXPECT_EQ(player.advance(false), std::nullopt);
    EXPECT_EQ(player.cycle.upcomingIndex(player.tracks), std::nullopt);

    // A shorter queue drops indexes beyond its end.
    player.cycle.reset(true, stateTestQueue({"a", "b", "c", "d"}), std::nullopt);
    const QList<Track> shorter = stateTestQueue({"a", "b"});
    player.cycle.prune(shorter);
    EXPECT_EQ(asSet(player.cycle.queue()), (QSet<qsizetype>{0, 1}));
}

TEST(ShuffleCycle, theLookAheadConsumesNothing)
{
    ShuffleCycle cycle(keepOrder);
    const QList<Track> tracks = stateTestQueue({"a", "b", "c"});
    cycle.reset(true, tracks, 0);
    EXPECT_EQ(cycle.upcomingIndex(tracks), 1);
    EXPECT_EQ(cycle.upcomingIndex(tracks), 1);
    // Only this call takes the track from the queue, which moves the look-ahead from 1 to 2.
    EXPECT_EQ(cycle.nextIndex(tracks, 0, false), 1);
    EXPECT_EQ(cycle.upcomingIndex(tracks), 2);
}

TEST(ShuffleCycle, restoringFromSavedIDsKeepsTheSavedOrderAndQueuesUnnamedTracksAfterIt)
{
    const QList<Track> tracks = stateTestQueue({"cur", "a", "b", "x", "y"});
    const QString a = tracks[1].id, b = tracks[2].id, cur = tracks[0].id;
    ShufflePlayer player{tracks, ShuffleCycle(keepOrder), 0};

    // The saved list is played from its end. Of the two entries for a the first keeps its place,
    // which leaves a, b, so b plays first; the unknown ID is dropped. The unnamed x and y play
    // after the saved ones.
    player.cycle.restore(true, tracks, 0, QStringList{a, b, a, QStringLiteral("/gone.flac")}, QStringList{cur});
    EXPECT_EQ(player.cycle.history(), QList<qsizetype>{0});
    EXPECT_EQ(player.advance(false), 2); // b
    EXPECT_EQ(player.advance(false), 1); // a, once
    EXPECT_EQ(asSet({*player.advance(false), *player.advance(false)}), (QSet<qsizetype>{3, 4}));
    EXPECT_EQ(player.advance(false), std::nullopt);

    // What the owner saves restores to the same lists.
    player.cycle.reset(true, tracks, 0);
    // One step makes the saved state differ from a fresh reset: 0 and 1 are in the history, 2, 3
    // and 4 still queued.
    player.advance(true);
    const QStringList savedQueue = player.cycle.savedQueueTrackIDs(tracks);
    const QStringList savedHistory = player.cycle.savedHistoryTrackIDs(tracks);
    ShuffleCycle restored;
    restored.restore(true, tracks, player.current, savedQueue, savedHistory);
    // restored has its own random source, but every track is named in one of the saved lists, so
    // no order has to be drawn.
    EXPECT_EQ(restored.queue(), player.cycle.queue());
    EXPECT_EQ(restored.history(), player.cycle.history());
}

TEST(ShuffleCycle, restoringAnEndedCycleLeavesTheQueueEmptyUntilTheNextWrap)
{
    const QList<Track> tracks = stateTestQueue({"a", "b", "c"});
    ShufflePlayer player{tracks, ShuffleCycle(), 2};
    // An empty saved queue stays empty here because the saved history and the current track cover
    // all three tracks. The current track 2 is added at the end of the history.
    player.cycle.restore(true, tracks, 2, QStringList{}, QStringList{tracks[0].id, tracks[1].id});
    EXPECT_TRUE(player.cycle.queue().isEmpty());
    EXPECT_EQ(player.cycle.history(), (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(player.advance(false), std::nullopt);
    EXPECT_EQ(asSet({*player.advance(true), *player.advance(true)}), (QSet<qsizetype>{0, 1}));

    // Tracks not yet heard start a new cycle at once.
    player.cycle.restore(true, tracks, 2, QStringList{}, QStringList{tracks[0].id});
    EXPECT_EQ(player.cycle.queue(), QList<qsizetype>{1});

    // Without saved lists the cycle starts afresh; with shuffle off it is empty.
    player.cycle.restore(true, tracks, 2, std::nullopt, QStringList{});
    // Unlike the empty list above, std::nullopt for the queue acts like a reset, so both other
    // tracks are queued.
    EXPECT_EQ(player.cycle.history(), QList<qsizetype>{2});
    EXPECT_EQ(asSet(player.cycle.queue()), (QSet<qsizetype>{0, 1}));
    player.cycle.restore(false, tracks, 2, QStringList{}, QStringList{});
    EXPECT_TRUE(player.cycle.queue().isEmpty());
    EXPECT_TRUE(player.cycle.history().isEmpty());
}
