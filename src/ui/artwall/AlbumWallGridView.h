#pragma once

#include "ui/artwall/LibraryArtworkSource.h"

#include <QHash>
#include <QListView>

namespace vesk {

class AlbumWallListModel;
class VeskAlbumArtWallImageCache;
class VeskLibraryArtworkTile;

// The art wall's grid of covers: as many columns of 150 to 210 pixels as
// fit, 14 pixels apart, rows 16 apart, 14 pixels of padding. A cover is
// asked for only when its cell is painted, that is on screen; a cell that
// leaves the view withdraws its request and lets its image go (the shared
// cache may keep it).
class AlbumWallGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int kMinimumCellPx = 150;
    static constexpr int kMaximumCellPx = 210;
    static constexpr int kColumnGapPx = 14;
    static constexpr int kRowGapPx = 16;
    static constexpr int kPaddingPx = 14;
    static constexpr int kTextGapPx = 7;

    // The side of a cover for a grid `widthPx` wide (inside the scroll bar).
    static int cellSide(int widthPx);

    AlbumWallGridView(AlbumWallListModel& albums, const LibraryArtworkSource& source,
        VeskAlbumArtWallImageCache& cache, QWidget* parent = nullptr);

    // The tile of the album in `row`, made and started when it comes on
    // screen.
    VeskLibraryArtworkTile* tileFor(int row);
    // The tiles on screen now, by album key.
    const QHash<QString, VeskLibraryArtworkTile*>& tiles() const { return m_tiles; }
    void withdrawAllTiles();
    int side() const { return m_side; }
    // The height of the title and artist lines under a cover, with room
    // above the artist's line for its accents.
    int textHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    void updateGrid();
    void withdrawHiddenTiles();

    AlbumWallListModel& m_albums;
    const LibraryArtworkSource& m_source;
    VeskAlbumArtWallImageCache& m_cache;
    QHash<QString, VeskLibraryArtworkTile*> m_tiles;
    QHash<QString, int> m_rows;
    int m_side = kMinimumCellPx;
};

} // namespace vesk
