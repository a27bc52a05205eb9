/*
 * Paints sidebar rows from what the model's roles answer and keeps no state of its own. The style
 * draws the background of a non-header row first, then the symbol, count and name go on top. The
 * area rectangle shrinks from both sides as the pieces are placed, so the order of drawing settles
 * how much width the name gets. The size hint measures headers with the same font that paints
 * them.
 */
#include "ui/library/LibrarySidebarDelegate.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/library/LibrarySidebarModel.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>

namespace vesk {

namespace {

constexpr int kSpacing = 6;
constexpr int kHorizontalPadding = 8;
constexpr int kSymbolSize = 14;

QFont headerFont(const QFont& base)
{
    return scaledFont(base, 10.5, QFont::Bold);
}

// The desktop fonts draw digits of equal width already.
QFont countFont(const QFont& base)
{
    return base;
}

} // namespace

void LibrarySidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool isHeader = index.data(LibrarySidebarModel::IsHeaderRole).toBool();
    const QPalette& palette = option.palette;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Headers skip the style's item drawing and so get no selection background from it.
    if (!isHeader) {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has filled in the title from the model; without clearing it the style
        // would draw the name a second time beneath the text drawn below.
        background.text.clear();
        background.icon = {};
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        if (index.data(LibrarySidebarModel::IsDropTargetRole).toBool()) {
            // A manual playlist under a drag of library rows.
            QColor accent = palette.color(QPalette::Highlight);
            // At a fifth of full opacity the style's background still shows through. The save and
            // restore around this keep the brush and the missing pen from reaching the symbol and
            // text.
            accent.setAlphaF(0.2f);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 5, 5);
            painter->restore();
        }
    }
    // On a selected row the symbol and all texts take the highlighted text colour, since a symbol
    // in the highlight colour would vanish against a highlight background.
    const bool selected = !isHeader && (option.state & QStyle::State_Selected);
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : secondaryTextColor(palette);
    QRect area = option.rect.adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    const QString title = index.data(Qt::DisplayRole).toString();

    painter->save();
    if (isHeader) {
        painter->setFont(headerFont(option.font));
        painter->setPen(secondary);
        drawTextLine(*painter, area.adjusted(0, 0, 0, -3), Qt::AlignLeft | Qt::AlignBottom,
            QFontMetrics(painter->font()).elidedText(title, Qt::ElideRight, area.width()));
        painter->restore();
        return;
    }
    // IndentRole already answers in pixels: depth 2 at the default step of 12 moves the left edge
    // by 24.
    area.setLeft(area.left() + index.data(LibrarySidebarModel::IndentRole).toInt());
    const auto symbol = PlayerSymbol(index.data(LibrarySidebarModel::SymbolRole).toInt());
    const QColor symbolColor = selected ? primary : palette.color(QPalette::Highlight);
    paintPlayerSymbol(*painter, symbol,
        QRectF(area.left(), area.center().y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize), symbolColor);
    area.setLeft(area.left() + kSymbolSize + kSpacing);

    // A count still being worked out leaves its place empty.
    const QVariant countValue = index.data(LibrarySidebarModel::CountRole);
    // The count is drawn before the name because its width has to come off the area first; the
    // name is then elided to what is left and can't run into the number.
    if (countValue.isValid()) {
        const QFont numbers = countFont(option.font);
        const QString count = QLocale().toString(countValue.toLongLong());
        const int countWidth = QFontMetrics(numbers).horizontalAdvance(count);
        painter->setFont(numbers);
        painter->setPen(secondary);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, count);
        area.setRight(area.right() - countWidth - kSpacing);
    }
    // A row under rename shows its rename field over the name instead.
    if (!index.data(LibrarySidebarModel::IsRenamingRole).toBool()) {
        painter->setFont(option.font);
        painter->setPen(primary);
        drawTextLine(*painter, area, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(option.font).elidedText(title, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize LibrarySidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Header text sits 3 pixels above the bottom edge, so most of the 14 extra pixels become space
    // above it. The width doesn't depend on the title, as paint elides long ones.
    if (index.data(LibrarySidebarModel::IsHeaderRole).toBool())
        return {200, QFontMetrics(headerFont(option.font)).height() + 14};
    return {200, QFontMetrics(option.font).height() + 10};
}

} // namespace vesk

#include "moc_LibrarySidebarDelegate.cpp"
