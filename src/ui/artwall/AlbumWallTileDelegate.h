#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

namespace vesk {

class AlbumWallGridView;

// Draws one cell of the art wall: the cover (or a note) in a rounded
// square, the album title in the headline style and the artist in the
// caption style and the secondary colour, each on one line. Painting a cell
// is what brings its tile on screen. Covers and the placeholder are drawn
// ahead, rounded and opaque, so a cell only copies them in.
class AlbumWallTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 10;
    static constexpr double kPlaceholderPx = 42;

    explicit AlbumWallTileDelegate(AlbumWallGridView& grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The rounded square with its note that stands in for a missing cover,
    // on the window colour the cells sit on, drawn once per size and palette
    // rather than in every cell.
    const QPixmap& placeholder(int side, qreal devicePixelRatio, const QPalette& palette) const;

    AlbumWallGridView& m_grid;
    mutable QPixmap m_placeholder;
    mutable qint64 m_placeholderPalette = 0;
};

} // namespace vesk
