#pragma once

#include <QStyledItemDelegate>

namespace vesk {

class AlbumWallGridView;

// Draws one cell of the art wall: the cover (or a note) in a rounded
// square, the album title in the headline style and the artist in the
// caption style and the secondary colour, each on one line. Painting a cell
// is what brings its tile on screen.
class AlbumWallTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 10;
    static constexpr double kPlaceholderPx = 42;

    explicit AlbumWallTileDelegate(AlbumWallGridView& grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AlbumWallGridView& m_grid;
};

} // namespace vesk
