/*
 * Draws a cell as two lines of text over the style's own item background, and reports the height
 * those lines need. Painting and sizing both take their fonts, metrics and line gap from fontsFor,
 * keyed by the option's font, so the height asked for matches the height drawn. That cached set is
 * filled from const methods and belongs to the GUI thread.
 */
#include "ui/library/LibraryTrackTitleDelegate.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"
#include "ui/library/LibraryTrackTableModel.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kLineSpacing = 2;
constexpr int kPadding = 4;

} // namespace

QFont LibraryTrackTitleDelegate::pathFont(const QFont& base)
{
    return scaledFont(base, 10);
}

const LibraryTrackTitleDelegate::Fonts& LibraryTrackTitleDelegate::fontsFor(const QFont& row) const
{
    // The set is replaced as a whole, so a returned reference holds only until a call with another
    // font.
    if (!m_fonts || m_fonts->row != row) {
        const QFont path = pathFont(row);
        // The gap is at least 2: accent room of 5 gives 5, accent room of 0 gives 2.
        m_fonts = Fonts{row, path, QFontMetrics(row), QFontMetrics(path), std::max(kLineSpacing, accentRoomAbove(path))};
    }
    return *m_fonts;
}

void LibraryTrackTitleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without its text the style paints just the background and selection; otherwise the title
    // would appear a second time beneath the two lines.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : secondaryTextColor(palette);
    const QRect area = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const Fonts& fonts = fontsFor(option.font);
    const QFont& titleFont = fonts.row;
    const QFont& smallFont = fonts.path;
    const QFontMetrics& titleMetrics = fonts.rowMetrics;
    const QFontMetrics& pathMetrics = fonts.pathMetrics;
    const int total = titleMetrics.height() + fonts.lineSpacing + pathMetrics.height();
    // Centres the block: 40 pixels of area and a total of 30 start it 5 down. A row too short
    // gives a negative offset, so the text overflows at both ends.
    const int top = area.top() + (area.height() - total) / 2;

    painter->save();
    painter->setFont(titleFont);
    painter->setPen(primary);
    const QString title = index.data(Qt::DisplayRole).toString();
    drawTextLine(*painter, QRect(area.left(), top, area.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(title, Qt::ElideRight, area.width()));
    painter->setFont(smallFont);
    painter->setPen(secondary);
    const QString path = index.data(LibraryTrackTableModel::PathRole).toString();
    drawTextLine(*painter,
        QRect(area.left(), top + titleMetrics.height() + fonts.lineSpacing, area.width(), pathMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(path, Qt::ElideMiddle, area.width()));
    painter->restore();
}

QSize LibraryTrackTitleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts& fonts = fontsFor(option.font);
    // Counts the padding twice, as paint insets top and bottom: heights 16 and 12 with a gap of 2
    // give 38. The width is fixed, as long texts are elided.
    const int height = fonts.rowMetrics.height() + fonts.lineSpacing + fonts.pathMetrics.height() + 2 * kPadding;
    return {280, height};
}

} // namespace vesk

#include "moc_LibraryTrackTitleDelegate.cpp"
