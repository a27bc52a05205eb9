/*
 * Runs the playlist panel against a real AppState and reads the results from its widgets, its menu
 * and its painted pixels. State goes both ways: some tests change the queue or Up Next and look at
 * the panel, others click, type or trigger and look at the state. Each test builds its own harness
 * first and the panel after it, so the panel is gone before the state it refers to. Menu checks go
 * through a lookup that has the menu rebuilt first, and the rendering test counts lines of pixels
 * instead of comparing pictures.
 */
#include "ui/playlist/PlaylistTestSupport.h"

#include "ui/playlist/PlaylistPanel.h"
#include "ui/playlist/PlaylistTableView.h"

#include "support/RenderChecks.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Returns null when no action has exactly this text, and callers dereference the result at once,
// so titles here must match the menu to the character. Look the action up again after a state
// change, because each call has the menu rebuilt.
QAction* menuItem(PlaylistPanel& panel, const QString& title)
{
    // The menu is rebuilt as it opens.
    Q_EMIT panel.viewModeMenu()->aboutToShow();
    for (QAction* action : panel.viewModeMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Rows of the image's part under `widget` that hold more than one colour.
int paintedLines(const QImage& image, const QRect& area)
{
    int lines = 0;
    // QRect's bottom() and right() are the last coordinates inside the area, hence the <=. The
    // image clips the area only below and on the right, so its left and top must not be negative.
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y) {
        // The leftmost pixel stands for the line's background, so an evenly filled line counts as
        // nothing in a light and a dark palette alike.
        const QRgb first = image.pixel(area.left(), y);
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                ++lines;
                // One differing pixel is enough; going on would count the same line again.
                break;
            }
        }
    }
    return lines;
}

} // namespace

TEST(PlaylistPanel, MenuItemsFollowTheState)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b c")), std::nullopt);
    PlaylistPanel panel(state, harness.library());

    // Separators are recorded as "-", so the comparison covers their place as well as the order of
    // the titles.
    QStringList titles;
    Q_EMIT panel.viewModeMenu()->aboutToShow();
    for (const QAction* action : panel.viewModeMenu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Playlist", "Artists", "Albums", "Recent", "Favorites", "Up Next", "Duplicates",
                          "-", "Find Duplicates", "Relink Missing Files\u2026", "Clear Up Next"}));
    EXPECT_FALSE(menuItem(panel, QStringLiteral("Relink Missing Files\u2026"))->isEnabled());
    EXPECT_FALSE(menuItem(panel, QStringLiteral("Clear Up Next"))->isEnabled());

    // A trailing hyphen gives an entry whose file is missing: "b-" becomes the track "b", which is
    // not available.
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b- c")), std::nullopt);
    state.addToUpNext(0);
    state.addToUpNext(2);
    // Missing files, but nothing answers a relink request yet.
    EXPECT_FALSE(menuItem(panel, QStringLiteral("Relink Missing Files\u2026"))->isEnabled());
    // The empty slot is enough: the item depends on the signal having a receiver as well as on the
    // queue having a missing file.
    QObject::connect(&panel, &PlaylistPanel::relinkMissingFilesRequested, [] {});
    EXPECT_TRUE(menuItem(panel, QStringLiteral("Relink Missing Files\u2026"))->isEnabled());
    QAction* clearUpNext = menuItem(panel, QStringLiteral("Clear Up Next"));
    ASSERT_TRUE(clearUpNext->isEnabled());
    clearUpNext->trigger();
    EXPECT_TRUE(state.upNextTrackIDs().isEmpty());
    EXPECT_EQ(state.upNextHead(), 0);
    EXPECT_FALSE(menuItem(panel, QStringLiteral("Clear Up Next"))->isEnabled());

    // Played entries alone leave nothing to clear.
    state.addToUpNext(0);
    // Taking the only entry turns it into a played one. Without this step the item would be
    // enabled, as it was above with entries waiting.
    ASSERT_TRUE(state.dequeueUpNextIndex());
    EXPECT_FALSE(menuItem(panel, QStringLiteral("Clear Up Next"))->isEnabled());
}

TEST(PlaylistPanel, ViewModesAndTheSearchField)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b c")), std::nullopt);
    PlaylistPanel panel(state, harness.library());
    EXPECT_EQ(panel.countLabel()->text(), QStringLiteral("3"));
    EXPECT_EQ(panel.viewModeButton()->text(), QStringLiteral("Playlist"));
    // The panel is never shown, so isVisible() would be false for all its children; isHidden()
    // tells the button's own state.
    EXPECT_TRUE(panel.clearSearchButton()->isHidden());

    // Typing goes to the state; the clear button shows with the first
    // character.
    panel.searchField()->setFocus();
    panel.searchField()->insert(QStringLiteral("b"));
    // The typed input reaches the state at once, so nothing has to be waited for here.
    EXPECT_EQ(state.playlistSearchInput(), QStringLiteral("b"));
    EXPECT_FALSE(panel.clearSearchButton()->isHidden());

    // Another view keeps the search; "Find Duplicates" clears it.
    menuItem(panel, QStringLiteral("Favorites"))->trigger();
    EXPECT_EQ(state.playlistViewMode(), PlaylistViewMode::favorites);
    EXPECT_EQ(panel.viewModeButton()->text(), QStringLiteral("Favorites"));
    EXPECT_EQ(state.playlistSearchInput(), QStringLiteral("b"));
    menuItem(panel, QStringLiteral("Find Duplicates"))->trigger();
    EXPECT_EQ(state.playlistViewMode(), PlaylistViewMode::duplicates);
    EXPECT_TRUE(state.playlistSearchInput().isEmpty());
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    EXPECT_TRUE(panel.clearSearchButton()->isHidden());

    panel.searchField()->insert(QStringLiteral("c"));
    panel.clearSearchButton()->click();
    EXPECT_TRUE(state.playlistSearchInput().isEmpty());
    EXPECT_TRUE(panel.searchField()->text().isEmpty());

    // Three entries less one give "2". No event loop turn lies between the change and the check,
    // so the label has to follow the state directly.
    state.removeTracks({0});
    EXPECT_EQ(panel.countLabel()->text(), QStringLiteral("2"));
}

TEST(PlaylistPanel, RegularAndCompactLayouts)
{
    StateHarness harness;
    AppState& state = *harness.state;
    PlaylistPanel panel(state, harness.library());
    EXPECT_EQ(panel.maximumWidth(), PlaylistPanel::kRegularMaximumWidth);
    EXPECT_EQ(panel.minimumWidth(), PlaylistPanel::kRegularMinimumWidth);
    EXPECT_EQ(panel.sizeHint().width(), PlaylistPanel::kRegularIdealWidth);
    EXPECT_TRUE(panel.collapseButton()->isHidden());

    panel.setCompact(true);
    EXPECT_GE(panel.minimumHeight(), PlaylistPanel::kCompactMinimumHeight);
    EXPECT_EQ(panel.minimumWidth(), 0);
    EXPECT_FALSE(panel.collapseButton()->isHidden());
    // The start value is read, not assumed, so the check holds whichever way the state begins.
    const bool before = state.isCompactPlaylistCollapsed();
    panel.collapseButton()->click();
    EXPECT_EQ(state.isCompactPlaylistCollapsed(), !before);
}

// A window that scales its fonts scales the panel's texts and rows with
// them.
TEST(PlaylistPanel, FollowsTheWindowFontScale)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b")), std::nullopt);
    QWidget window;
    // The window owns the panel and is declared after the harness, so both are destroyed while the
    // state still exists.
    auto* panel = new PlaylistPanel(state, harness.library(), &window);
    const qreal captionBefore = panel->countLabel()->font().pointSizeF();
    const int rowBefore = panel->table()->verticalHeader()->defaultSectionSize();

    QFont scaled = window.font();
    // Doubling against a limit of 1.5 leaves room for rounding: a caption of 10 points should
    // reach about 20 and must pass 15. This needs a window font set in points, since pointSizeF()
    // is -1 for one set in pixels.
    scaled.setPointSizeF(scaled.pointSizeF() * 2.0);
    window.setFont(scaled);
    EXPECT_GT(panel->countLabel()->font().pointSizeF(), captionBefore * 1.5);
    EXPECT_GT(panel->searchField()->font().pointSizeF(), captionBefore * 1.5);
    EXPECT_GT(panel->table()->verticalHeader()->defaultSectionSize(), rowBefore);
    // This looks at the height taken before scaling: a row at the normal font must be at least 49
    // high.
    EXPECT_GE(rowBefore, 46 + 3);
}

// The panel as a user sees it: a header, the search row and painted rows,
// in a light and a dark palette, and an empty queue that still shows
// something.
TEST(PlaylistPanel, RendersItsRows)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("first second third- fourth")), 1);
    for (const bool dark : {false, true}) {
        // A new panel for each palette, so nothing painted in the light pass can remain in the
        // dark one.
        PlaylistPanel panel(state, harness.library());
        if (dark)
            panel.setPalette(test::darkPalette());
        // The height has to hold all four rows, because a band below the image's edge would count
        // no painted lines.
        panel.resize(PlaylistPanel::kRegularIdealWidth, 420);
        panel.show();
        // Row updates are queued, so the picture is taken only after they have been carried out.
        ASSERT_TRUE(settle(*panel.table()->playlistModel()));

        const QImage image = panel.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(test::distinctColours(image), 16) << "dark " << dark;
        for (QWidget* part : std::initializer_list<QWidget*>{panel.table(), panel.searchField(),
                 panel.viewModeButton(), panel.countLabel()}) {
            EXPECT_TRUE(part->isVisible());
            EXPECT_GT(part->width(), 0);
            EXPECT_GT(part->height(), 0);
        }
        ASSERT_EQ(panel.table()->playlistModel()->rowCount(), 4);
        // Each row's text is painted: its band holds lines of more than one
        // colour.
        for (int row = 0; row < 4; ++row) {
            QRect band = panel.table()->visualRect(panel.table()->model()->index(row, 0));
            // visualRect() is relative to the viewport and the image to the panel. With the
            // viewport at y 90, a row at 49 is found at 139 in the image; moving the corner keeps
            // the band's size.
            band.moveTopLeft(panel.table()->viewport()->mapTo(&panel, band.topLeft()));
            EXPECT_GE(paintedLines(image, band), 8) << "row " << row << " dark " << dark;
        }
    }

    state.clearPlaylist();
    PlaylistPanel empty(state, harness.library());
    empty.resize(PlaylistPanel::kRegularIdealWidth, 420);
    empty.show();
    const QImage image = empty.grab().toImage();
    // An empty queue has no row to measure, so the whole viewport is searched for painted lines.
    QRect table = empty.table()->viewport()->rect();
    table.moveTopLeft(empty.table()->viewport()->mapTo(&empty, QPoint(0, 0)));
    EXPECT_GE(paintedLines(image, table), 5) << "an empty queue shows its hint";
    EXPECT_EQ(empty.countLabel()->text(), QStringLiteral("0"));
}
