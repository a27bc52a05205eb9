/*
 * Draws each sidebar row by hand over the style's own item background. The size hint and the
 * painter derive the title and caption fonts from the same option and share lineGap, so the height
 * reserved for a row is the height its two lines need. Painting works from right to left: the
 * badge is placed first, and the width that remains is what both text lines are elided to.
 */
#include "ui/podcasts/PodcastSubscriptionDelegate.h"

#include "ui/podcasts/PodcastSubscriptionListModel.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace vesk {

namespace {
constexpr int kInsetX = 8;
constexpr int kInsetY = 5;
constexpr int kLineGap = 2;
constexpr int kGap = 8;
constexpr int kBadgePadX = 6;
constexpr int kBadgePadY = 2;
constexpr double kBadgeOpacity = 0.16;

// Between the lines: room for the caption's accents.
int lineGap(const QFont& caption)
{
    return std::max(kLineGap, accentRoomAbove(caption));
}
} // namespace

QSize PodcastSubscriptionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int title = QFontMetrics(option.font).height();
    const QFont caption = shellFont(ShellTextStyle::caption, option.font);
    // With a title font 16 pixels high, a caption of 13 and a gap of 2, the row is 16 + 2 + 13 + 2
    // * 5 = 41 pixels high. No text enters the sum, so rows in one font are equally high.
    return QSize(200, title + lineGap(caption) + QFontMetrics(caption).height() + 2 * kInsetY);
}

void PodcastSubscriptionDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The style gets a copy without text and icon and so paints just the backdrop, such as the
    // selection. The caller's option stays as it was for the drawing below.
    QStyleOptionViewItem backdrop = option;
    initStyleOption(&backdrop, index);
    backdrop.text.clear();
    backdrop.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &backdrop, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? text : secondaryTextColor(option.palette);
    const QRect area = option.rect.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    // The painter is shared with the other rows, so the font, pen, brush and antialiasing set here
    // are undone by restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    int right = area.right();
    // A missing value converts to 0 and so shows no badge.
    const qlonglong unplayed = index.data(PodcastSubscriptionListModel::UnplayedCountRole).toLongLong();
    if (unplayed > 0) {
        const QFont badgeFont = shellFont(ShellTextStyle::caption2, option.font);
        const QFontMetrics metrics(badgeFont);
        const QString badge = PodcastWindowTexts::unplayedBadgeText(unplayed, QLocale());
        const int width = metrics.horizontalAdvance(badge) + 2 * kBadgePadX;
        const int height = metrics.height() + 2 * kBadgePadY;
        // QRect::right() is left + width - 1, hence the + 1: with right at 191 and a width of 30
        // the pill starts at 162 and ends exactly at 191.
        const QRect pill(right - width + 1, area.center().y() - height / 2, width, height);
        const QColor accent = option.palette.color(QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? withOpacity(text, 0.22) : withOpacity(accent, kBadgeOpacity));
        painter->drawRoundedRect(pill, height / 2.0, height / 2.0);
        painter->setFont(badgeFont);
        painter->setPen(text);
        painter->drawText(pill, Qt::AlignCenter, badge);
        // Both text lines now end before the badge: a pill starting at 162 moves their limit to
        // 154.
        right = pill.left() - kGap;
    }
    const QFontMetrics titleMetrics(option.font);
    const QFont caption = shellFont(ShellTextStyle::caption, option.font);
    const QFontMetrics captionMetrics(caption);
    // In a very narrow row the badge can take more than the area has; the text width then stops at
    // 0 instead of going negative.
    const int width = std::max(0, right - area.left());
    const int gap = lineGap(caption);
    // The two lines and their gap are centred as one block.
    const int top = area.top() + (area.height() - titleMetrics.height() - gap - captionMetrics.height()) / 2;
    painter->setFont(option.font);
    painter->setPen(text);
    // simplified() turns line breaks and runs of white space into single spaces, so a feed's title
    // stays on its one line.
    drawTextLine(*painter, QRect(area.left(), top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString().simplified(), Qt::ElideRight, width));
    painter->setFont(caption);
    painter->setPen(secondary);
    drawTextLine(*painter, QRect(area.left(), top + titleMetrics.height() + gap, width, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(PodcastSubscriptionListModel::SubtitleRole).toString().simplified(),
            Qt::ElideRight, width));
    painter->restore();
}

} // namespace vesk

#include "moc_PodcastSubscriptionDelegate.cpp"
