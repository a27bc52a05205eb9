/*
 * Lays covers out in a scrolling grid and keeps artwork tiles for the albums painted in it. The
 * delegate calls tileFor while painting, which makes the tile and starts its cover; scrolling and
 * resizing then drop tiles whose cells have left the viewport, and a model reset drops them all.
 * m_tiles and m_rows share the album key and must gain and lose entries together. The source and
 * cache are held by reference, so they must outlive the grid.
 */
#include "ui/artwall/AlbumWallGridView.h"

#include "ui/artwall/AlbumWallListModel.h"
#include "ui/artwall/AlbumWallTileDelegate.h"
#include "ui/artwall/VeskLibraryArtworkTile.h"
#include "ui/common/PanelFonts.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vesk {

int AlbumWallGridView::cellSide(int widthPx)
{
    const int inside = std::max(kMinimumCellPx, widthPx - 2 * kPaddingPx);
    // The last column brings no gap, so one gap is added to the width before dividing. At 800
    // pixels inside is 772, columns is 786 / 164 = 4 and the side is (772 - 42) / 4 = 182. At 340
    // pixels one column fits, and its 312 pixels are cut to 210.
    const int columns = std::max(1, (inside + kColumnGapPx) / (kMinimumCellPx + kColumnGapPx));
    return std::clamp((inside - (columns - 1) * kColumnGapPx) / columns, kMinimumCellPx, kMaximumCellPx);
}

AlbumWallGridView::AlbumWallGridView(
    AlbumWallListModel& albums, const LibraryArtworkSource& source, VeskAlbumArtWallImageCache& cache, QWidget* parent)
    : QListView(parent)
    , m_albums(albums)
    , m_source(source)
    , m_cache(cache)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the room for covers; updateGrid subtracts its width
    // every time.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // The covers sit on the window's own colour, as the detail pane does.
    viewport()->setBackgroundRole(QPalette::Window);
    setMouseTracking(false);
    setSpacing(0);
    setViewportMargins(0, 0, 0, 0);
    setModel(&albums);
    setItemDelegate(new AlbumWallTileDelegate(*this));
    verticalScrollBar()->setSingleStep(24);
    connect(&albums, &QAbstractItemModel::modelAboutToBeReset, this, &AlbumWallGridView::withdrawAllTiles);
    updateGrid();
}

int AlbumWallGridView::textHeight() const
{
    const QFont caption = shellFont(ShellTextStyle::caption, font());
    return kTextGapPx + QFontMetrics(shellFont(ShellTextStyle::headline, font())).height() + accentRoomAbove(caption)
        + QFontMetrics(caption).height();
}

void AlbumWallGridView::updateGrid()
{
    // Measured without the viewport margins set here, so setting them does
    // not change the result.
    const int width
        = contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int side = cellSide(width);
    const int cell = side + kColumnGapPx;
    // At 800 pixels the cell is 196 wide, 4 columns take 784 and each side margin is 16 / 2 - 1 =
    // 7.
    const int columns = std::max(1, (std::max(0, width - 2 * kPaddingPx) + kColumnGapPx) / cell);
    // Each cover sits in the middle of its cell, half a gap from its edges;
    // what the widest covers leave over goes to both sides.
    // One pixel to spare: the list wraps a row that would exactly fill it.
    const int sideMargin = std::max(0, (width - columns * cell) / 2 - 1);
    const int vertical = kPaddingPx / 2;
    // A new grid size makes the view lay its items out again, so it is set only on a change. The
    // height counts too, since a new font can alter it while the side stays the same.
    if (side != m_side || gridSize() != QSize(cell, side + textHeight() + kRowGapPx)) {
        m_side = side;
        setGridSize(QSize(cell, side + textHeight() + kRowGapPx));
    }
    setViewportMargins(sideMargin, vertical, sideMargin, vertical);
}

void AlbumWallGridView::resizeEvent(QResizeEvent* event)
{
    updateGrid();
    QListView::resizeEvent(event);
    withdrawHiddenTiles();
}

void AlbumWallGridView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGrid();
}

void AlbumWallGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    withdrawHiddenTiles();
}

VeskLibraryArtworkTile* AlbumWallGridView::tileFor(int row)
{
    const VeskAlbumWallAlbum* album = m_albums.album(row);
    if (!album)
        return nullptr;
    VeskLibraryArtworkTile*& tile = m_tiles[album->key];
    if (!tile) {
        tile = new VeskLibraryArtworkTile(m_source, m_cache, this);
        m_rows.insert(album->key, row);
        // A model reset makes this index invalid, so an image that comes late for an old row
        // repaints nothing.
        const QPersistentModelIndex index = m_albums.index(row);
        connect(tile, &VeskLibraryArtworkTile::imageChanged, this, [this, index] {
            if (index.isValid())
                update(index);
        });
    }
    // Runs on every paint, so an album whose records were sorted again passes on its new first
    // record. makeAlbums gives each album at least one record, which front() relies on.
    tile->show(album->records.front(), VeskLibraryArtworkTile::kGridPixelSize);
    return tile;
}

void AlbumWallGridView::withdrawHiddenTiles()
{
    const QRect shown = viewport()->rect();
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const QModelIndex index = m_albums.index(m_rows.value(it.key(), -1));
        if (index.isValid() && visualRect(index).intersects(shown)) {
            ++it;
            continue;
        }
        it.value()->disappear();
        it.value()->deleteLater();
        m_rows.remove(it.key());
        it = m_tiles.erase(it);
    }
}

void AlbumWallGridView::withdrawAllTiles()
{
    // Reads no rows from the model: the wall has already swapped its albums when the reset is
    // announced.
    for (VeskLibraryArtworkTile* tile : std::as_const(m_tiles)) {
        tile->disappear();
        tile->deleteLater();
    }
    m_tiles.clear();
    m_rows.clear();
}

} // namespace vesk

#include "moc_AlbumWallGridView.cpp"
