/*
 * Lays out a list row by hand in two steps that must agree: the size hint reserves the height, and
 * paint fills it from the same paddings, spacing and fonts. The picked state comes from the
 * index's own role, not from the view's selection flags, so a view with its selection turned off
 * can still show picks.
 */
#include "ui/suite/SuiteTwoLineDelegate.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QFontMetrics>
#include <QPainter>

namespace vesk {

namespace {
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 6;
constexpr int kLineSpacing = 2;
} // namespace

void SuiteTwoLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The tint goes down before the text, and the restore at the end keeps font and pen from
    // leaking into the next row.
    painter->save();
    const QPalette& palette = option.palette;
    if (index.data(selectedRole).toBool())
        painter->fillRect(option.rect, withOpacity(palette.color(QPalette::Highlight), 0.2));
    const QRect inner = option.rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QFont& body = option.font;
    const QFont caption = shellFont(ShellTextStyle::caption, body);
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(body);
    painter->setPen(palette.color(QPalette::Text));
    // Neither line is clipped to its box: a capital's accent may reach above
    // the font's ascent ("Ö" at small sizes), into the room above the line.
    const QRect first(inner.left(), inner.top(), inner.width(), bodyMetrics.height());
    painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
        bodyMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
    const QString second = index.data(captionRole).toString();
    if (!second.isEmpty()) {
        painter->setFont(caption);
        painter->setPen(secondaryTextColor(palette));
        // QRect::bottom() is top + height - 1, hence the + 1: a first line at 6, 17 high, puts the
        // caption at 25.
        const QRect line(inner.left(), first.bottom() + 1 + kLineSpacing, inner.width(), captionMetrics.height());
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
            captionMetrics.elidedText(second, Qt::ElideRight, inner.width()));
    }
    painter->restore();
}

QSize SuiteTwoLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The view's own font: a desktop may give item views one of their own.
    const QFont& body = option.font;
    // Counts the caption even for a row that has none, so rows in one font share one height.
    const int height = QFontMetrics(body).height() + kLineSpacing
        + QFontMetrics(shellFont(ShellTextStyle::caption, body)).height() + 2 * kVerticalPadding;
    return QSize(option.rect.width(), height);
}

} // namespace vesk

#include "moc_SuiteTwoLineDelegate.cpp"
