/*
 * Paints the two custom columns of the episode table and leaves the others to the base class. For
 * a custom cell the style first draws the backdrop without text, then the status or episode
 * painter draws over it from the roles of the model. Row height comes from the fonts alone, so
 * text of any length is wrapped, elided and centred to fit it. Symbols go through the global
 * pixmap cache, while the busy arc is drawn afresh from the current phase. Setting that phase only
 * stores it, so the owner of the view has to ask for the repaint.
 */
#include "ui/podcasts/PodcastEpisodeDelegate.h"

#include "ui/podcasts/PodcastBusyIndicator.h"
#include "ui/podcasts/PodcastEpisodeActions.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>

namespace vesk {

namespace {
constexpr int kCellInset = 6;
constexpr int kLineGap = 3;
constexpr int kStatusGap = 5;
constexpr double kTertiaryOpacity = 0.55;

// Above the summary: room for its accents.
int summaryGap(const QFont& caption)
{
    return std::max(kLineGap, accentRoomAbove(caption));
}

// A symbol drawn once per colour and size: drawing its outline anew for
// every row of every repaint costs more than the rest of the row.
void paintCachedSymbol(QPainter& painter, PlayerSymbol symbol, const QRectF& rect, const QColor& color)
{
    // The shorter edge decides, so the symbol stays square and is centred in a rectangle that is
    // not.
    const int side = int(std::lround(std::min(rect.width(), rect.height())));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Holds everything the pixmap is made from. The colour includes its alpha, so a faded symbol
    // has an entry of its own, and the ratio keeps screens of different scale from sharing one.
    const QString key = QStringLiteral("vesk-podcast-symbol-%1-%2-%3-%4")
                            .arg(int(symbol))
                            .arg(color.rgba())
                            .arg(side)
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = playerSymbolPixmap(symbol, color, side, ratio);
        QPixmapCache::insert(key, pixmap);
    }
    // The target is in logical units and the source in the pixmap's own pixels, so a pixmap made
    // for a dense screen still covers just this square.
    const QRectF target(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

QFont titleFont(const QFont& base, bool played)
{
    QFont font = base;
    font.setWeight(played ? QFont::Normal : QFont::DemiBold);
    return font;
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one
// elided; returns the lines' texts.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QFontMetrics metrics(font);
    // Text that fits skips the layout. An empty text takes this way too and gives one empty line,
    // not an empty list.
    if (maxLines <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line is broken only once it has a width, so its start and length must not be read
        // before this.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line is given all the remaining text, not just what the layout would put on
            // it, so that the ellipsis appears when something is cut off. With two lines allowed,
            // the first is broken at the width and the second holds the elided rest.
            lines.append(metrics.elidedText(text.mid(start).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}
} // namespace

// Measured with the semibold title font whatever the row holds, so marking an episode played does
// not change the height. With a title line of 20, a caption line of 16 and a gap of 3, a row is 40
// + 3 + 16 + 12 = 71 high.
int PodcastEpisodeDelegate::rowHeight(const QFont& base)
{
    const int title = QFontMetrics(titleFont(base, false)).height();
    const QFont caption = shellFont(ShellTextStyle::caption, base);
    return 2 * title + summaryGap(caption) + QFontMetrics(caption).height() + 2 * kCellInset;
}

PodcastEpisodeDelegate::EpisodeLines PodcastEpisodeDelegate::episodeLines(
    const QString& title, const QString& summary, const QFont& base, bool played, int width)
{
    EpisodeLines lines;
    lines.title = wrappedLines(title, titleFont(base, played), width, 2);
    if (summary.isEmpty())
        return lines;
    // One line: the summary's line breaks become spaces. A summary can be
    // 40,000 characters long: only about twice what fits on the line is
    // shaped.
    const QFontMetrics caption(shellFont(ShellTextStyle::caption, base));
    // At a width of 300 and an average character of 6, this keeps 16 + 100 = 116 characters where
    // about 50 fit. The inner maximum guards against dividing by zero for a font that reports no
    // average width.
    const qsizetype fits = 16 + 2 * width / std::max(1, caption.averageCharWidth());
    lines.summary = caption.elidedText(
        QString(summary.left(fits)).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, width);
    return lines;
}

QSize PodcastEpisodeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The height is replaced and the width kept, so columns can still be sized by their content.
    size.setHeight(rowHeight(option.font));
    return size;
}

void PodcastEpisodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != PodcastEpisodeTableModel::statusColumn
        && index.column() != PodcastEpisodeTableModel::episodeColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The selection and focus backdrop as the style draws it, without text.
    QStyleOptionViewItem backdrop = option;
    initStyleOption(&backdrop, index);
    // Has to follow the call above, which fills the text in from the model. Otherwise the style
    // would draw the title beneath the custom drawing.
    backdrop.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &backdrop, painter, option.widget);
    // The painter is shared with the cells drawn after this one, so the font and pen set below
    // must not leak out.
    painter->save();
    if (index.column() == PodcastEpisodeTableModel::statusColumn)
        paintStatus(*painter, option, index);
    else
        paintEpisode(*painter, option, index);
    painter->restore();
}

void PodcastEpisodeDelegate::paintStatus(
    QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    using PodcastEpisodeActions::DownloadState;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? text : secondaryTextColor(option.palette);
    const int side = std::max(10, QFontMetrics(option.font).height() - 2);
    const int mini = std::max(8, side - 2);
    const int total = side + kStatusGap + mini;
    const QRect cell = option.rect;
    // Centres the pair of symbols. With sides of 16 and 14 the total is 35, so a cell 45 wide
    // starts them 5 in; a narrower cell starts them at its left edge instead of outside it.
    const int left = cell.left() + std::max(0, (cell.width() - total) / 2);
    const int middle = cell.center().y();

    const bool played = index.data(PodcastEpisodeTableModel::PlayedRole).toBool();
    paintCachedSymbol(painter, played ? PlayerSymbol::checkmarkCircleFill : PlayerSymbol::circle,
        QRectF(left, middle - side / 2.0, side, side), played ? secondary : withOpacity(secondary, kTertiaryOpacity));

    // The place is kept free even without a mark, so the played symbols line up from row to row.
    const QRectF mark(left + side + kStatusGap, middle - mini / 2.0, mini, mini);
    switch (DownloadState(index.data(PodcastEpisodeTableModel::DownloadStateRole).toInt())) {
    case DownloadState::downloading: paintBusyArc(painter, mark, secondary, m_phase); break;
    case DownloadState::downloaded: paintCachedSymbol(painter, PlayerSymbol::arrowDownCircleFill, mark, secondary); break;
    case DownloadState::none: break;
    }
}

void PodcastEpisodeDelegate::paintEpisode(
    QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? text : secondaryTextColor(option.palette);
    const QRect area = option.rect.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset);
    const bool played = index.data(PodcastEpisodeTableModel::PlayedRole).toBool();
    const QFont title = titleFont(option.font, played);
    const QFont caption = shellFont(ShellTextStyle::caption, option.font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics captionMetrics(caption);
    // Uses the same width and font as the drawing below, so the lines fit where they are drawn.
    const EpisodeLines lines = episodeLines(index.data(Qt::DisplayRole).toString(),
        index.data(PodcastEpisodeTableModel::SummaryRole).toString(), option.font, played, area.width());

    const int gap = summaryGap(caption);
    const int contentHeight
        = int(lines.title.size()) * titleMetrics.height() + (lines.summary.isEmpty() ? 0 : gap + captionMetrics.height());
    // Shorter content is centred in the row. In an area 59 high, a single title line of 20 without
    // a summary starts 19 down; content that is too tall starts at the top.
    int y = area.top() + std::max(0, (area.height() - contentHeight) / 2);
    painter.setFont(title);
    painter.setPen(text);
    // A second title line's accents reach into the first line's descent, as
    // in any paragraph.
    for (const QString& line : lines.title) {
        drawTextLine(painter, QRect(area.left(), y, area.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            line);
        y += titleMetrics.height();
    }
    if (!lines.summary.isEmpty()) {
        y += gap;
        painter.setFont(caption);
        painter.setPen(secondary);
        drawTextLine(painter, QRect(area.left(), y, area.width(), captionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, lines.summary);
    }
}

} // namespace vesk

#include "moc_PodcastEpisodeDelegate.cpp"
