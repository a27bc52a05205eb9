/*
 * Checks how a command state keeps a snapshot of an app state. The constructor fills the first
 * snapshot directly; later changes that matter to it schedule one refresh, which runs from the
 * event loop and signals only when the result differs. The tests therefore change the state, look
 * before the loop has run where timing matters, and call drainEvents() before expecting new
 * values.
 */
#include "app/VeskCommandState.h"

#include "state/AppStateTestSupport.h"

#include "state/SignalCounter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::StateHarness;

// Lets queued work of the current turn run.
void drainEvents()
{
    // The second pass picks up work that the first one queued and left pending.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(VeskCommandState, FirstSnapshotExistsAtOnceAndReadsTheQueue)
{
    struct Case {
        const char* queue;
        bool hasTracks;
        bool hasPlayableTracks;
        bool hasMissingTracks;
    };
    // The mixed queue "a b-" expects both playable and missing to be true, so neither flag may be
    // derived by negating the other.
    for (const Case& c : {Case{"", false, false, false}, Case{"a- b-", true, false, true},
             Case{"a b-", true, true, true}, Case{"a b", true, true, false}}) {
        SCOPED_TRACE(c.queue);
        StateHarness h;
        // The queue is set before the command state exists, so no change signal can deliver it;
        // the constructor has to read it.
        h.state->replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), std::nullopt);
        VeskCommandState commands(*h.state);
        EXPECT_EQ(commands.snapshot().hasTracks, c.hasTracks);
        EXPECT_EQ(commands.snapshot().hasPlayableTracks, c.hasPlayableTracks);
        EXPECT_EQ(commands.snapshot().hasMissingTracks, c.hasMissingTracks);
        EXPECT_EQ(commands.snapshot().repeatTitle, QStringLiteral("Repeat Off"));
        EXPECT_FALSE(commands.isRefreshScheduled());
    }
}

TEST(VeskCommandState, BurstOfChangesPublishesOneSnapshotOnALaterTurn)
{
    StateHarness h;
    VeskCommandState commands(*h.state);
    test::SignalCounter published(&commands, &VeskCommandState::snapshotChanged);

    h.state->setShuffleMode(true);
    EXPECT_TRUE(commands.isRefreshScheduled());
    for (int i = 0; i < 4; ++i) {
        // The last pass has i = 3, which leaves both settings false after i = 2 made them true.
        h.state->setReplayGainEnabled(i % 2 == 0);
        h.state->setSoftTransitionsEnabled(i % 2 == 0);
    }
    h.state->setWatchedFolderPaths({h.folder});
    // Nothing is published in the turn of the change.
    EXPECT_EQ(published.count(), 0);
    EXPECT_FALSE(commands.snapshot().shuffleMode);

    drainEvents();
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(commands.isRefreshScheduled());
    // The one refresh saw the last of every change, including those that
    // arrived while it was pending.
    EXPECT_TRUE(commands.snapshot().shuffleMode);
    EXPECT_FALSE(commands.snapshot().replayGainEnabled);
    EXPECT_FALSE(commands.snapshot().softTransitionsEnabled);
    EXPECT_TRUE(commands.snapshot().hasWatchedFolders);
}

TEST(VeskCommandState, ChangesOutsideTheSnapshotPublishNothing)
{
    StateHarness h;
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    VeskCommandState commands(*h.state);
    test::SignalCounter published(&commands, &VeskCommandState::snapshotChanged);

    for (int second = 1; second <= 5; ++second)
        h.state->trackEnd().handlePlayerProgress(second, 60);
    h.state->setVolume(0.3f);
    // Checked before draining, because a refresh that found no difference would also leave the
    // count at zero.
    EXPECT_FALSE(commands.isRefreshScheduled());
    // A value that changes and changes back within one turn publishes
    // nothing either.
    h.state->setGaplessAssistEnabled(!h.state->gaplessAssistEnabled());
    h.state->setGaplessAssistEnabled(!h.state->gaplessAssistEnabled());
    drainEvents();
    EXPECT_EQ(published.count(), 0);
}

TEST(VeskCommandState, RepeatTitleFollowsTheRepeatMode)
{
    StateHarness h;
    VeskCommandState commands(*h.state);
    QStringList titles;
    for (int press = 0; press < 3; ++press) {
        h.state->cycleRepeatMode();
        // Draining after each press matters: without it the title read next would still be the one
        // from before the press.
        drainEvents();
        titles.append(commands.snapshot().repeatTitle);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Repeat All"), QStringLiteral("Repeat One"), QStringLiteral("Repeat Off")}));
}

TEST(VeskCommandState, OutlivedStateEndsTheRefreshQuietly)
{
    // Held by pointer so that the state can be destroyed before the command state that refers to
    // it.
    auto h = std::make_unique<StateHarness>();
    VeskCommandState commands(*h->state);
    h->state->setShuffleMode(true);
    h.reset();
    drainEvents();
    EXPECT_FALSE(commands.isRefreshScheduled());
    // The snapshot keeps its value from construction, as the pending refresh had no state left to
    // read.
    EXPECT_FALSE(commands.snapshot().shuffleMode);
}

} // namespace
} // namespace vesk
