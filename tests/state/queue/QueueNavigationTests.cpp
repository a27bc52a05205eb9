#include "state/queue/QueueNavigation.h"

#include "state/StateTestTracks.h"

#include <gtest/gtest.h>

using namespace vesk;
using test::stateTestQueue;

namespace {

// Fisher–Yates with this source leaves every list in its order.
qsizetype keepOrder(qsizetype)
{
    return 0;
}

// A queue with its navigation, over a host that records what it was asked,
// in order, with the navigation's Up Next announcements among the calls.
struct Navigator : QueueNavigation::Host {
    PlaybackQueue queue;
    bool shuffle = false;
    QStringList calls;
    QueueNavigation navigation{*this, queue, keepOrder};

    explicit Navigator(QList<Track> tracks, std::optional<qsizetype> current = 0)
    {
        queue.setTracks(std::move(tracks));
        queue.setCurrentIndex(current);
        QObject::connect(&navigation, &QueueNavigation::upNextTrackIDsChanged, &navigation,
            [this] { calls.append(QStringLiteral("up next")); });
    }

    bool shuffleMode() const override { return shuffle; }
    void tracksDidChange(bool content, bool availability) override
    {
        calls.append(QStringLiteral("tracks %1 %2").arg(content).arg(availability));
    }
    void refreshUpcomingTrackPreparation() override { calls.append(QStringLiteral("look ahead")); }

    // Plays the entry the navigation chose, as the transport does.
    void play(qsizetype index, bool appendToHistory = true)
    {
        queue.setCurrentIndex(index);
        if (shuffle)
            navigation.recordShuffleSelection(index, appendToHistory);
    }
    // Takes Next's choice and plays it; answers it.
    std::optional<qsizetype> playNext(bool wrap)
    {
        const std::optional<qsizetype> next = navigation.nextToPlay(wrap);
        if (next)
            play(*next);
        return next;
    }
};

} // namespace

// Up Next plays first, skipping entries whose track can no longer play or
// left the queue; then the queue goes on after the entry Up Next played.
TEST(QueueNavigation, upNextPlaysBeforeTheQueueOrder)
{
    Navigator n(stateTestQueue({"a", "b", "c", "d", "e"}));
    n.navigation.addToUpNext(3);
    n.navigation.addToUpNext(1);
    n.navigation.addToUpNext(2);
    Track gone = n.queue.tracks()[3];
    gone.isAvailable = false;
    n.queue.replaceTrack(3, gone);
    n.calls.clear();

    EXPECT_EQ(n.playNext(false), 1);
    EXPECT_EQ(n.calls, (QStringList{QStringLiteral("up next"), QStringLiteral("tracks 0 0")}));
    EXPECT_EQ(n.playNext(false), 2);
    EXPECT_EQ(n.playNext(false), 4); // Up Next is used up: after c comes e (d cannot play)
    EXPECT_EQ(n.playNext(false), std::nullopt);
    EXPECT_EQ(n.playNext(true), 0);
}

// The look-ahead names exactly the entry Next then plays, consuming
// nothing, through Up Next and the shuffle cycle with and without wrapping;
// at the end of a shuffle cycle it draws no new cycle (Next does).
TEST(QueueNavigation, theLookAheadNamesWhatNextPlays)
{
    for (const bool shuffle : {false, true}) {
        for (const bool wrap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shuffle " << shuffle << " wrap " << wrap);
            Navigator n(stateTestQueue({"a", "b", "c", "d"}));
            n.shuffle = shuffle;
            n.navigation.resetShuffleQueue();
            n.navigation.addToUpNext(2);
            n.navigation.addToUpNext(0);
            for (int step = 0; step < 9; ++step) {
                const std::optional<qsizetype> ahead = n.navigation.upcomingIndex(wrap);
                EXPECT_EQ(n.navigation.upcomingIndex(wrap), ahead);
                const std::optional<qsizetype> next = n.playNext(wrap);
                if (!ahead) {
                    EXPECT_EQ(next.has_value(), shuffle && wrap);
                    break;
                }
                EXPECT_EQ(next, ahead) << "step " << step;
            }
        }
    }
}

// Previous walks back through what shuffle played; an entry that can no
// longer play ends the walk (and stays dropped). With shuffle off there is
// no history to walk.
TEST(QueueNavigation, previousStepsBackThroughTheShuffleHistory)
{
    Navigator n(stateTestQueue({"a", "b", "c", "d"}));
    n.shuffle = true;
    n.navigation.resetShuffleQueue();
    const qsizetype first = *n.playNext(false);
    const qsizetype second = *n.playNext(false);
    n.playNext(false);

    EXPECT_EQ(n.navigation.stepBackInShuffleHistory(), second);
    n.play(second, false);
    Track gone = n.queue.tracks()[first];
    gone.isAvailable = false;
    n.queue.replaceTrack(first, gone);
    EXPECT_EQ(n.navigation.stepBackInShuffleHistory(), std::nullopt);
    EXPECT_EQ(n.navigation.shuffleCycle().history(), (QList<qsizetype>{0, first}));

    n.shuffle = false;
    n.navigation.resetShuffleQueue();
    EXPECT_EQ(n.navigation.stepBackInShuffleHistory(), std::nullopt);
}

// Edits by the user refresh the look-ahead; emptying an empty Up Next
// changes nothing.
TEST(QueueNavigation, editsAnnounceThemselvesAndRefreshTheLookAhead)
{
    Navigator n(stateTestQueue({"a", "b"}));
    const QStringList edited{QStringLiteral("up next"), QStringLiteral("look ahead"), QStringLiteral("tracks 0 0")};
    n.navigation.clearUpNext();
    EXPECT_TRUE(n.calls.isEmpty());

    n.navigation.addToUpNext(1);
    EXPECT_EQ(n.calls, edited);
    n.calls.clear();
    n.navigation.clearUpNext();
    EXPECT_EQ(n.calls, edited);
    EXPECT_TRUE(n.navigation.upNext().trackIDs().isEmpty());
}
