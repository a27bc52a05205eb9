#include "ui/UiTestSupport.h"

#include "ui/common/ElidedLabel.h"
#include "ui/main/MainWindowHeader.h"
#include "ui/main/PlayerCard.h"
#include "ui/playlist/PlaylistBar.h"
#include "ui/playlist/PlaylistPanel.h"
#include "ui/common/StatusPill.h"
#include "ui/common/WindowSafeSlider.h"

#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;
using test::waitUntil;

// 760 px of width is regular (card beside the playlist), 759 is compact
// (card above it); compact at 470 px of height is short and shows the
// playlist bar in expand mode, 471 shows the playlist again.
TEST(MainWindowLayout, SwitchesAtTheCompactWidthAndTheShortHeight)
{
    WindowHarness h;
    ASSERT_TRUE(h.show(QSize(760, 600)));
    struct Case {
        QSize size;
        bool compact;
        bool isShort;
        bool panelShown;
    };
    const Case cases[] = {
        {{760, 600}, false, false, true},
        {{759, 600}, true, false, true},
        {{700, 470}, true, true, false},
        {{700, 471}, true, false, true},
        {{900, 470}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        ASSERT_TRUE(h.resize(c.size));
        EXPECT_EQ(h.window.isCompact(), c.compact);
        EXPECT_EQ(h.window.isShort(), c.isShort);
        EXPECT_EQ(h.window.playlistPanel()->isVisible(), c.panelShown);
        EXPECT_EQ(h.window.playlistBar()->isVisible(), !c.panelShown);
        const QRect card = h.window.playerCard()->geometry();
        if (c.panelShown) {
            const QRect panel = h.window.playlistPanel()->geometry();
            if (c.compact)
                EXPECT_LE(card.bottom(), panel.top());
            else
                EXPECT_LE(card.right(), panel.left());
        }
    }
}

// Compact, collapsed and short: the bar shows the playlist again; then,
// still short, it asks for a larger window, which ends the short layout.
TEST(MainWindowLayout, PlaylistBarUncollapsesThenAsksForALargerWindow)
{
    WindowHarness h;
    AppState& state = h.appState();
    state.replaceQueue(h.state.makeQueue(QStringLiteral("a b")), std::nullopt);
    state.setCompactPlaylistCollapsed(true);
    ASSERT_TRUE(h.show(QSize(700, 600)));
    PlaylistBar* bar = h.window.playlistBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->mode(), PlaylistBar::Mode::Show);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Show Playlist"));
    EXPECT_EQ(bar->count(), 2);

    ASSERT_TRUE(h.resize(QSize(700, 470)));
    bar->click();
    EXPECT_FALSE(state.isCompactPlaylistCollapsed());
    EXPECT_EQ(bar->mode(), PlaylistBar::Mode::Expand);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Expand the window to show the playlist"));

    int requests = 0;
    QObject::connect(&h.window, &MainWindow::expandForPlaylistRequested, [&] { ++requests; });
    bar->click();
    // The shell's frame keeper grows the window on this request.
    EXPECT_EQ(requests, 1);
}

// The regular layout shows the playlist whatever the collapse flag says.
TEST(MainWindowLayout, RegularLayoutIgnoresTheCollapseFlag)
{
    WindowHarness h;
    h.appState().setCompactPlaylistCollapsed(true);
    ASSERT_TRUE(h.show(QSize(900, 600)));
    EXPECT_TRUE(h.window.playlistPanel()->isVisible());
    EXPECT_FALSE(h.window.playlistBar()->isVisible());
}

// What the header and the card say with an empty queue, a paused track
// and a playing one.
TEST(MainWindowLayout, HeaderAndCardFollowTheQueue)
{
    WindowHarness h;
    AppState& state = h.appState();
    ASSERT_TRUE(h.show());
    MainWindowHeader* header = h.window.header();
    PlayerCard* card = h.window.playerCard();
    EXPECT_EQ(MainWindowHeader::statusLine(state), QStringLiteral("Native Linux audio player"));
    EXPECT_FALSE(header->clearButton()->isEnabled());
    EXPECT_EQ(card->titleLabel()->text(), PlayerCard::kNoTrackTitle);
    EXPECT_EQ(card->countPill()->title(), QStringLiteral("0 tracks"));
    EXPECT_EQ(card->playingPill()->title(), QStringLiteral("Paused"));
    EXPECT_FALSE(card->positionSlider()->isEnabled());

    QList<Track> queue = h.state.makeQueue(QStringLiteral("a"));
    queue.front().title = QStringLiteral("Aria");
    queue.front().subtitle = QStringLiteral("Bach");
    state.replaceQueue(queue, 0);
    EXPECT_EQ(MainWindowHeader::statusLine(state), QStringLiteral("Ready Aria"));
    EXPECT_EQ(header->statusLabel()->fullText(), QStringLiteral("Ready Aria"));
    EXPECT_TRUE(header->clearButton()->isEnabled());
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Aria"));
    EXPECT_EQ(card->subtitleLabel()->text(), QStringLiteral("Bach"));
    EXPECT_EQ(card->countPill()->title(), QStringLiteral("1 track"));
    EXPECT_TRUE(card->positionSlider()->isEnabled());

    state.trackEnd().handlePlayerProgress(59.5, 3725);
    EXPECT_EQ(card->elapsedLabel()->text(), QStringLiteral("1:00"));
    EXPECT_EQ(card->lengthLabel()->text(), QStringLiteral("62:05"));
}

// The state's error text shows as the "Playback" alert; dismissing it
// clears the text, so the same text set again shows again.
TEST(MainWindowLayout, ErrorTextShowsAsThePlaybackAlertUntilDismissed)
{
    WindowHarness h;
    AppState& state = h.appState();
    ASSERT_TRUE(h.show());
    for (int round = 0; round < 2; ++round) {
        state.setErrorMessage(QueueTransport::kTrackUnavailableMessage);
        QMessageBox* alert = h.window.playbackAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Playback"));
        EXPECT_EQ(alert->text(), QueueTransport::kTrackUnavailableMessage);
        alert->button(QMessageBox::Ok)->click();
        EXPECT_FALSE(state.errorMessage().has_value());
        ASSERT_TRUE(waitUntil([&] { return h.window.playbackAlert() == nullptr; }));
    }
}

} // namespace
} // namespace vesk
