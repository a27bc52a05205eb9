/*
 * Paints rows of one or two elided lines and reports their height. paint() and sizeHint() work out
 * the same fonts, padding and line spacing separately, so a change to one has to be made in the
 * other or the text no longer fits its row.
 */
#include "ui/common/ListRowDelegate.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vesk {

namespace {
constexpr int kHorizontalPadding = 8;
constexpr int kLineSpacing = 2;

// The gap between the lines grows beyond 2 pixels when an accent on the caption needs more room
// above it.
int lineSpacing(const QFont& caption)
{
    return std::max(kLineSpacing, accentRoomAbove(caption));
}
} // namespace

ListRowDelegate::ListRowDelegate(QObject* parent, Lines lines, int verticalPadding)
    : QStyledItemDelegate(parent)
    , m_lines(lines)
    , m_verticalPadding(verticalPadding)
{
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    // The highlight follows the model's selectedRole and not the view's own selection state; a
    // model that gives no value for the role counts as not selected.
    if (index.data(selectedRole).toBool())
        painter->fillRect(option.rect, withOpacity(palette.color(QPalette::Highlight), 0.2));
    const QRect inner
        = option.rect.adjusted(kHorizontalPadding, m_verticalPadding, -kHorizontalPadding, -m_verticalPadding);
    const QFont& body = option.font;
    const QFontMetrics bodyMetrics(body);
    painter->setFont(body);
    painter->setPen(palette.color(QPalette::Text));
    // A capital's accent may reach above the font's ascent ("Ö" at small
    // sizes), into the padding above the first line and the spacing above
    // the second.
    const QRect first(inner.left(), inner.top(), inner.width(), bodyMetrics.height());
    drawTextLine(*painter, first, Qt::AlignLeft | Qt::AlignVCenter,
        bodyMetrics.elidedText(index.data(Qt::DisplayRole).toString(), option.textElideMode, inner.width()));
    // A two-line row with an empty caption draws only its first line, at the same place, and keeps
    // its full height because sizeHint() does not look at the texts.
    const QString second = m_lines == Lines::two ? index.data(captionRole).toString() : QString();
    if (!second.isEmpty()) {
        const QFont caption = shellFont(ShellTextStyle::caption, body);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(secondaryTextColor(palette));
        // QRect::bottom() is the last row of pixels inside, hence the + 1. With padding 6, a body
        // height of 16 and a gap of 2, the first line covers 6 to 21 and the caption starts at 24;
        // a caption 13 high makes the row 16 + 12 + 2 + 13 = 43.
        const QRect line(
            inner.left(), first.bottom() + 1 + lineSpacing(caption), inner.width(), captionMetrics.height());
        drawTextLine(*painter, line, Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(second, option.textElideMode, inner.width()));
    }
    painter->restore();
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFont& body = option.font;
    int height = QFontMetrics(body).height() + 2 * m_verticalPadding;
    if (m_lines == Lines::two) {
        const QFont caption = shellFont(ShellTextStyle::caption, body);
        height += lineSpacing(caption) + QFontMetrics(caption).height();
    }
    return QSize(option.rect.width(), height);
}

} // namespace vesk

#include "moc_ListRowDelegate.cpp"
