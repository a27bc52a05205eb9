/*
 * Paints a table cell in one of three ways, chosen by the data its index offers: a star when the
 * favorite role is set, two lines of text when the address role is set, otherwise the standard
 * item. For the first two the style draws the background and selection first, and the contents go
 * on top. rowHeight and paint share the same fonts, gap and padding, so a change to one layout
 * must be made in the other.
 */
#include "ui/radio/RadioTableDelegate.h"

#include "ui/radio/RadioTableRoles.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kLineGap = 2;
constexpr int kVerticalPadding = 5;
constexpr int kHorizontalPadding = 6;
constexpr int kStarPixels = 14;

QFont captionFont(const QFont& base)
{
    return shellFont(ShellTextStyle::caption, base);
}

// Between the lines: room for the caption's accents.
int lineGap(const QFont& caption)
{
    // The gap is at least 2 pixels and grows when the caption font needs more space for its
    // accents.
    return std::max(kLineGap, accentRoomAbove(caption));
}

} // namespace

int RadioTableDelegate::rowHeight(const QFont& font)
{
    const QFont caption = captionFont(font);
    // With a font 17 high, a caption 14 high and a gap of 2, a row is 17 + 2 + 14 + 2 * 5 = 43
    // pixels.
    return QFontMetrics(font).height() + lineGap(caption) + QFontMetrics(caption).height() + 2 * kVerticalPadding;
}

QColor RadioTableDelegate::favoriteColor()
{
    return QColor(0xe6, 0xa7, 0x00);
}

void RadioTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant address = index.data(RadioTableRoles::address);
    const QVariant favorite = index.data(RadioTableRoles::favorite);
    // Validity decides the kind of cell, not the value: a favorite role holding false is still a
    // star cell, drawn as an outline.
    if (!address.isValid() && !favorite.isValid()) {
        QStyleOptionViewItem plain = option;
        plain.textElideMode = Qt::ElideRight;
        QStyledItemDelegate::paint(painter, plain, index);
        return;
    }
    // The background and selection as the style draws them, without text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without text the style paints just the cell's backdrop, and the lines below are not drawn
    // over a second copy of the name.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    // An inactive window has its own highlight colours, so the text must use the same group to
    // suit the background.
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // The view uses one painter for many cells, so pen and font changes are undone on both ways
    // out.
    painter->save();
    if (favorite.isValid()) {
        const bool isFavorite = favorite.toBool();
        // A favourite stays yellow on a selected row, while the outline star takes the highlighted
        // text colour there.
        const QColor color = isFavorite ? favoriteColor() : (selected ? primary : secondaryTextColor(option.palette, group));
        QRectF star(0, 0, kStarPixels, kStarPixels);
        star.moveCenter(QRectF(option.rect).center());
        paintPlayerSymbol(*painter, isFavorite ? PlayerSymbol::starFilled : PlayerSymbol::starOutline, star, color);
        painter->restore();
        return;
    }
    const QRect text = option.rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QFontMetrics nameMetrics(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    painter->setPen(primary);
    painter->setFont(option.font);
    const QRect nameLine(text.left(), text.top(), text.width(), nameMetrics.height());
    drawTextLine(*painter, nameLine, Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setPen(selected ? primary : secondaryTextColor(option.palette, group));
    painter->setFont(caption);
    // QRect::bottom is the last pixel inside the rectangle, hence the + 1. In a 43 pixel row the
    // name covers 5 to 21, the caption starts at 22 + 2 = 24 and ends before 38, which leaves the
    // 5 pixels of padding.
    const QRect captionLine(
        text.left(), nameLine.bottom() + 1 + lineGap(caption), text.width(), captionMetrics.height());
    // Cutting the middle keeps both the start of the address and its end in sight.
    drawTextLine(*painter, captionLine, Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(address.toString(), Qt::ElideMiddle, text.width()));
    painter->restore();
}

QSize RadioTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Raises the style's height where needed but never lowers it; the width stays the style's.
    size.setHeight(std::max(size.height(), rowHeight(option.font)));
    return size;
}

} // namespace vesk

#include "moc_RadioTableDelegate.cpp"
