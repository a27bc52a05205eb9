/*
 * Paints album cells, taking their measures from the grid. Each paint asks the grid for the row's
 * tile, which is what gets a cover loading; while the tile has no cover, one shared placeholder is
 * copied in instead. When the image changes, the grid repaints the cell and the same path picks it
 * up. Pixmap sizes are in device pixels, cell rectangles in logical ones.
 */
#include "ui/artwall/AlbumWallTileDelegate.h"

#include "ui/artwall/AlbumWallGridView.h"
#include "ui/artwall/AlbumWallListModel.h"
#include "ui/artwall/VeskLibraryArtworkTile.h"
#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/RoundedArtwork.h"
#include "ui/common/SecondaryText.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vesk {

AlbumWallTileDelegate::AlbumWallTileDelegate(AlbumWallGridView& grid)
    : QStyledItemDelegate(&grid)
    , m_grid(grid)
{
}

const QPixmap& AlbumWallTileDelegate::placeholder(int side, qreal devicePixelRatio, const QPalette& palette) const
{
    // The side is in device pixels. An empty pixmap has width 0, so the first call draws; later
    // only a new size, pixel ratio or palette does.
    if (m_placeholder.width() != side || m_placeholder.devicePixelRatio() != devicePixelRatio
        || m_placeholderPalette != palette.cacheKey()) {
        QImage drawn(side, side, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(devicePixelRatio);
        // RGB32 holds no transparency, so the corners outside the rounded square need the window
        // colour first.
        drawn.fill(palette.color(QPalette::Window));
        {
            // The inner block ends the painter before the image is moved from.
            QPainter painter(&drawn);
            const qreal logical = side / devicePixelRatio;
            paintRoundedArtwork(
                painter, QRectF(0, 0, logical, logical), QPixmap(), kCornerRadius, kPlaceholderPx, palette);
        }
        m_placeholder = QPixmap::fromImage(std::move(drawn));
        m_placeholderPalette = palette.cacheKey();
    }
    return m_placeholder;
}

QSize AlbumWallTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Leaves out the gaps between cells, which the grid adds in its grid size.
    return {m_grid.side(), m_grid.side() + m_grid.textHeight()};
}

void AlbumWallTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int side = m_grid.side();
    const QRect cell(option.rect.topLeft(), QSize(side, side + m_grid.textHeight()));
    const QRectF cover(cell.left(), cell.top(), side, side);
    VeskLibraryArtworkTile* tile = m_grid.tileFor(index.row());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A side of 182 at a ratio of 1.5 gives 273 device pixels; placeholder divides by the ratio to
    // get back to 182.
    const int sidePx = int(std::lround(side * ratio));
    const QColor background = option.palette.color(QPalette::Window);
    // One branch is a temporary, so the expression yields a pixmap of its own, which the reference
    // keeps alive until paint returns.
    const QPixmap& art = tile ? tile->roundedCover(sidePx, ratio, kCornerRadius, background) : QPixmap();
    painter->drawPixmap(cover.topLeft(), art.isNull() ? placeholder(sidePx, ratio, option.palette) : art);
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 3));
        painter->setBrush(Qt::NoBrush);
        // Half of the 3 pixel pen falls on each side of its line, so moving in by 1.5 keeps the
        // ring within the cover.
        painter->drawRoundedRect(cover.adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius, kCornerRadius);
        painter->restore();
    }

    const QFont headline = shellFont(ShellTextStyle::headline, option.font);
    const QFont caption = shellFont(ShellTextStyle::caption, option.font);
    const int titleHeight = QFontMetrics(headline).height();
    const QRect titleRect(cell.left(), int(cover.bottom()) + 1 + AlbumWallGridView::kTextGapPx, side, titleHeight);
    // The artist's line keeps room above it for its accents.
    const QRect artistRect(
        cell.left(), titleRect.bottom() + 1 + accentRoomAbove(caption), side, QFontMetrics(caption).height());
    painter->save();
    painter->setFont(headline);
    painter->setPen(option.palette.color(QPalette::Text));
    drawTextLine(*painter, titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(headline).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, side));
    painter->setFont(caption);
    painter->setPen(secondaryTextColor(option.palette));
    drawTextLine(*painter, artistRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(caption).elidedText(
            index.data(AlbumWallListModel::artistRole).toString(), Qt::ElideRight, side));
    painter->restore();
}

} // namespace vesk

#include "moc_AlbumWallTileDelegate.cpp"
