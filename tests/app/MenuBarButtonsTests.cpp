/*
 * Checks the play/pause look and the three buttons' effect on the player state. The first test
 * calls the static functions that work out look and title, with no controller involved. The second
 * drives a live controller by calling its press methods directly, so it works with or without a
 * system tray, and ends by shutting the controller down.
 */
#include "app/MenuBarButtons.h"

#include "state/AppStateTestSupport.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::StateHarness;

TEST(MenuBarButtons, LookFollowsTheQueue)
{
    struct Case {
        bool playing;
        bool playable;
        std::optional<QString> title;
        MenuBarButtonsLook expected;
    };
    // Whether the button is enabled follows playable, the symbol follows playing, and the text
    // needs a title: without one it falls back to "Play / Pause" even while something plays.
    const Case cases[] = {
        {false, false, std::nullopt, {false, PlayerSymbol::play, QStringLiteral("Play / Pause")}},
        {true, true, QStringLiteral("Song"), {true, PlayerSymbol::pause, QStringLiteral("Pause Song")}},
        {false, true, QStringLiteral("Song"), {true, PlayerSymbol::play, QStringLiteral("Play Song")}},
        {true, true, std::nullopt, {true, PlayerSymbol::pause, QStringLiteral("Play / Pause")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarButtons::look(c.playing, c.playable, c.title), c.expected) << c.expected.playPauseText.toStdString();

    QList<Track> tracks = test::stateTestQueue({"a", "b"});
    tracks[1].title.clear();
    EXPECT_EQ(MenuBarButtons::currentTitle(tracks, 0), QStringLiteral("/m/a.flac"));
    EXPECT_EQ(MenuBarButtons::currentTitle(tracks, 1), std::nullopt);   // empty title
    EXPECT_EQ(MenuBarButtons::currentTitle(tracks, 2), std::nullopt);   // beyond the queue
    EXPECT_EQ(MenuBarButtons::currentTitle(tracks, std::nullopt), std::nullopt);
}

TEST(MenuBarButtons, AreAbsentQuietlyWithoutATrayAndStillDriveTheState)
{
    // The tests run offscreen, where no tray exists.
    const bool trayExists = QSystemTrayIcon::isSystemTrayAvailable();
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), std::nullopt);
    auto buttons = std::make_unique<MenuBarButtons>(state);
    // Icons exist only where there is a tray, but the look is kept up to date in both cases.
    EXPECT_EQ(buttons->trayIcons().size(), trayExists ? 3 : 0);
    EXPECT_TRUE(buttons->currentLook().enabled);

    buttons->playPausePressed();
    // With no current track, the press selects the first one. The text still says Play, because it
    // waits for playback to be reported; the next call makes that report by hand.
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_EQ(buttons->currentLook().playPauseText, QStringLiteral("Play a"));
    state.trackEnd().handlePlayingChanged(true);
    EXPECT_EQ(buttons->currentLook().playPauseText, QStringLiteral("Pause a"));
    buttons->nextPressed();
    EXPECT_EQ(state.currentIndex(), 1);
    buttons->previousPressed();
    EXPECT_EQ(state.currentIndex(), 0);

    buttons->shutdown();
    // A second shutdown must be harmless.
    buttons->shutdown();
    buttons->nextPressed(); // no state any more: nothing happens
    EXPECT_EQ(state.currentIndex(), 0);
    state.clearPlaylist();
    EXPECT_TRUE(buttons->currentLook().enabled) << "a shut-down controller no longer follows the state";
}

} // namespace
} // namespace vesk
