#include "ui/UiTestSupport.h"

#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/PlaybackModeControls.h"
#include "ui/main/TransportControls.h"

#include <QAction>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;

// The keys of the transport reach the queue while the window is active:
// Space starts the first available track, Ctrl+Right steps on, Ctrl+Left
// steps back (nothing of the track has played yet).
TEST(TransportControls, KeysAndButtonsDriveTheQueue)
{
    WindowHarness h;
    AppState& state = h.appState();
    state.replaceQueue(h.state.makeQueue(QStringLiteral("a- b c d")), std::nullopt);
    ASSERT_TRUE(h.show());

    QTest::keyClick(&h.window, Qt::Key_Space);
    EXPECT_EQ(state.currentIndex(), 1);  // the first available one
    QTest::keyClick(&h.window, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(state.currentIndex(), 2);
    QTest::keyClick(&h.window, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(state.currentIndex(), 1);

    TransportControls* transport = h.window.controlsPanel()->transport();
    transport->nextAction()->trigger();
    transport->nextAction()->trigger();
    EXPECT_EQ(state.currentIndex(), 3);
    transport->nextAction()->trigger();  // Next always wraps, skipping the missing file
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(h.window.nextAction(), transport->nextAction());
}

TEST(TransportControls, WithoutAPlayableTrackButtonsAndKeysDoNothing)
{
    for (const char* queue : {"", "a- b-"}) {
        SCOPED_TRACE(queue);
        WindowHarness h;
        AppState& state = h.appState();
        state.replaceQueue(h.state.makeQueue(QString::fromLatin1(queue)), std::nullopt);
        ASSERT_TRUE(h.show());
        for (QAction* action : {h.window.previousAction(), h.window.playPauseAction(), h.window.nextAction()})
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        QTest::keyClick(&h.window, Qt::Key_Space);
        QTest::keyClick(&h.window, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_FALSE(state.currentIndex().has_value());
        EXPECT_FALSE(state.isPlaying());
    }
}

// Repeat cycles off, all, one and back; Shuffle flips and starts a new
// cycle from the current track each time (an empty one when off).
TEST(TransportControls, ModeButtonsCycleRepeatAndToggleShuffle)
{
    WindowHarness h;
    AppState& state = h.appState();
    state.replaceQueue(h.state.makeQueue(QStringLiteral("a b c d e")), 2);
    PlaybackModeControls* modes = h.window.controlsPanel()->modes();

    const RepeatMode expected[] = {RepeatMode::all, RepeatMode::one, RepeatMode::off};
    const char* tips[] = {"Repeat All", "Repeat One", "Repeat Off"};
    for (int press = 0; press < 3; ++press) {
        modes->repeatButton()->click();
        EXPECT_EQ(state.repeatMode(), expected[press]);
        EXPECT_EQ(modes->repeatButton()->toolTip(), QString::fromLatin1(tips[press]));
    }

    for (const bool on : {true, false}) {
        state.playNext();  // a step that lengthens the shuffle history
        modes->shuffleButton()->click();
        EXPECT_EQ(state.shuffleMode(), on);
        EXPECT_EQ(modes->shuffleButton()->toolTip(), on ? QStringLiteral("Shuffle On") : QStringLiteral("Shuffle Off"));
        // A fresh cycle: the history holds only the current track (none
        // with shuffle off).
        if (on)
            EXPECT_EQ(state.navigation().shuffleCycle().history(), QList<qsizetype>{*state.currentIndex()});
        else
            EXPECT_TRUE(state.navigation().shuffleCycle().history().isEmpty());
    }
}

} // namespace
} // namespace vesk
