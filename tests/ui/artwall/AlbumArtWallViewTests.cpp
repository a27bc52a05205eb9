#include "ui/artwall/AlbumWallDetailPane.h"
#include "ui/artwall/AlbumWallGridView.h"
#include "ui/artwall/AlbumWallListModel.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"
#include "ui/artwall/VeskLibraryArtworkTile.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/RoundedArtwork.h"

#include "ui/artwall/ArtWallTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WallHarness;

// Whether every cover on screen has been painted: each cell in sight has
// its tile (tiles are made as their cells are painted).
bool paintedEveryCoverOnScreen(AlbumWallGridView& grid)
{
    const QRect shown = grid.viewport()->rect();
    qsizetype inSight = 0;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        inSight += grid.visualRect(grid.model()->index(row, 0)).intersects(shown) ? 1 : 0;
    return inSight > 0 && grid.tiles().size() == inSight;
}

// Counts the paint events a widget receives.
struct PaintCount : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

TEST(AlbumArtWallRules, KeysTextsAndGrid)
{
    EXPECT_EQ(VeskLibraryArtworkTile::tileKey(QStringLiteral("/Music/a.flac"), 320, 4),
        QStringLiteral("/Music/a.flac|320|4"));
    VeskAlbumWallAlbum album{QStringLiteral("\u001F"), {}, {}, {}};
    EXPECT_EQ(AlbumWallListModel::titleText(album), QStringLiteral("Unknown Album"));
    EXPECT_EQ(AlbumWallListModel::artistText(album), QStringLiteral("Unknown Artist"));
    LibraryTrackRecord record;
    EXPECT_EQ(AlbumWallDetailPane::trackNumberText(record), QStringLiteral("00"));
    record.trackNumber = 7;
    EXPECT_EQ(AlbumWallDetailPane::trackNumberText(record), QStringLiteral("07"));
    record.trackNumber = 112;
    EXPECT_EQ(AlbumWallDetailPane::trackNumberText(record), QStringLiteral("112"));
    // Without a number of its own, the one its file name starts with.
    record.trackNumber = std::nullopt;
    record.path = QStringLiteral("/Music/A/B/03 Bloom.flac");
    EXPECT_EQ(AlbumWallDetailPane::trackNumberText(record), QStringLiteral("03"));
    // Widths inside the scroll bar -> side of a cover: as many columns of
    // at least 150 as fit, widened up to 210.
    const std::pair<int, int> sides[] = {{100, 150}, {178, 150}, {300, 210}, {650, 198}, {780, 177}};
    for (const auto& [width, side] : sides)
        EXPECT_EQ(AlbumWallGridView::cellSide(width), side) << width;
}

// Only covers on screen are asked for; scrolled away they withdraw, and
// scrolled back they come from the cache without a second request.
TEST(AlbumArtWallView, AsksOnlyForCoversOnScreenAndKeepsThemInTheCache)
{
    WallHarness h;
    h.addAlbums(60);
    ASSERT_TRUE(h.show());
    ASSERT_TRUE(h.waitForAlbums(60));
    AlbumWallGridView* grid = h.view->grid();
    ASSERT_TRUE(test::waitUntil([&] { return paintedEveryCoverOnScreen(*grid); }));
    const QStringList firstScreen = h.artwork.requested;
    EXPECT_LT(firstScreen.size(), 40);
    for (const auto& [key, tile] : grid->tiles().asKeyValueRange())
        EXPECT_TRUE(tile->isLoading()) << key.toStdString();
    // The first album has no artwork: its placeholder stays, and painting
    // it again asks no more.
    const QString firstKey = h.view->model().albums().front().key;
    const QString firstID = h.view->model().albums().front().records.front().id;
    EXPECT_EQ(h.artwork.answerAll({firstID}), 0);
    EXPECT_EQ(h.cache.count(), firstScreen.size() - 1);
    ASSERT_TRUE(grid->tiles().contains(firstKey));
    EXPECT_TRUE(grid->tiles().value(firstKey)->image().isNull());
    PaintCount paints;
    grid->viewport()->installEventFilter(&paints);
    grid->viewport()->update();
    ASSERT_TRUE(test::waitUntil([&] { return paints.count > 0; }));
    EXPECT_EQ(h.artwork.requested.size(), firstScreen.size());
    const QString secondKey = h.view->model().albums().at(1).key;
    ASSERT_TRUE(grid->tiles().contains(secondKey));
    EXPECT_FALSE(grid->tiles().value(secondKey)->image().isNull());

    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return paintedEveryCoverOnScreen(*grid); }));
    EXPECT_FALSE(grid->tiles().contains(firstKey));
    const QStringList lastScreen = h.artwork.requested.mid(firstScreen.size());
    EXPECT_FALSE(lastScreen.isEmpty());
    for (const QString& id : lastScreen)
        EXPECT_FALSE(firstScreen.contains(id)) << id.toStdString();
    h.artwork.answerAll();

    // Back at the top, the covers come from the cache; only the one without
    // artwork is asked for again.
    const qsizetype asked = h.artwork.requested.size();
    grid->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(test::waitUntil([&] { return paintedEveryCoverOnScreen(*grid); }));
    EXPECT_EQ(h.artwork.requested.mid(asked), QStringList{firstID});
    ASSERT_TRUE(grid->tiles().contains(secondKey));
    EXPECT_FALSE(grid->tiles().value(secondKey)->image().isNull());
}

TEST(AlbumArtWallView, ChoosingSearchingAndClosing)
{
    WallHarness h;
    h.addToLibrary({{QStringLiteral("x1"), QStringLiteral("Ann"), QString(), 1},
        {QStringLiteral("y1"), QStringLiteral("Bob"), QStringLiteral("Blue"), 1}});
    ASSERT_TRUE(h.show());
    ASSERT_TRUE(h.waitForAlbums(2));
    AlbumArtWallView& view = *h.view;
    EXPECT_EQ(view.grid()->model()->index(0, 0).data().toString(), QStringLiteral("Unknown Album"));
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.emptyState()->title(), QStringLiteral("Choose an Album"));

    // The album without a title: no stand-in in the detail pane; a cover
    // that has no artwork keeps the placeholder.
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {},
        view.grid()->visualRect(view.grid()->model()->index(0, 0)).center());
    ASSERT_EQ(view.selectedAlbum(), view.model().albums().front().key);
    EXPECT_TRUE(view.detail()->isVisible());
    EXPECT_EQ(view.detail()->titleLabel()->text(), QString());
    EXPECT_EQ(view.detail()->artistLabel()->text(), QStringLiteral("Ann"));
    h.artwork.answerAll({view.model().albums().front().records.front().id});
    EXPECT_FALSE(view.detail()->cover()->showsArtwork());
    // The same record at both sizes: two requests, two entries.
    view.selectAlbum(view.model().albums().back().key);
    const QString yID = view.model().albums().back().records.front().id;
    // The grid asks for its cover when it paints the tile, which on a loaded
    // machine may come after the detail pane's request: each is answered
    // as it comes.
    ASSERT_TRUE(test::waitUntil([&] {
        h.artwork.answerAll();
        return h.cache.contains(VeskLibraryArtworkTile::tileKey(yID, 320, 1))
            && h.cache.contains(VeskLibraryArtworkTile::tileKey(yID, 512, 1));
    }));
    EXPECT_TRUE(view.detail()->cover()->showsArtwork());

    // A search that leaves the chosen album out returns to the prompt once
    // the grouping lands.
    view.searchField()->setText(QStringLiteral("ann"));
    ASSERT_TRUE(h.waitForAlbums(1));
    EXPECT_FALSE(view.selectedAlbum());
    EXPECT_TRUE(view.emptyState()->isVisible());

    view.selectAlbum(view.model().albums().front().key);
    h.view->hide();
    EXPECT_FALSE(view.selectedAlbum());
    EXPECT_TRUE(view.model().albums().isEmpty());
    EXPECT_EQ(h.cache.count(), 0);
    // Reopened: empty until the grouping lands.
    h.view->show();
    EXPECT_TRUE(view.model().albums().isEmpty());
    ASSERT_TRUE(h.waitForAlbums(1));
}

TEST(AlbumArtWallView, PlayAlbumQueuesInPlayOrder)
{
    WallHarness h;
    h.addToLibrary({{QStringLiteral("two"), QStringLiteral("Ann"), QStringLiteral("Set"), 2},
        {QStringLiteral("one"), QStringLiteral("Ann"), QStringLiteral("Set"), 1},
        {QStringLiteral("none"), QStringLiteral("Ann"), QStringLiteral("Set"), std::nullopt}});
    ASSERT_TRUE(h.show());
    ASSERT_TRUE(h.waitForAlbums(1));
    h.view->selectAlbum(h.view->model().albums().front().key);
    QTreeWidget* list = h.view->detail()->trackList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("00"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("none"));
    EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("02"));

    h.view->detail()->playButton()->click();
    AppState& state = h.appState();
    ASSERT_TRUE(test::waitUntil([&] { return state.tracks().size() == 3 && state.currentIndex() == 0; }));
    QStringList names;
    for (const Track& track : state.tracks())
        names.append(QFileInfo(track.id).completeBaseName());
    EXPECT_EQ(names, QStringList({QStringLiteral("none"), QStringLiteral("one"), QStringLiteral("two")}));
}

} // namespace
} // namespace vesk
