/*
 * Paints album groups as a scrolling grid of cards and loads covers for the cards in view.
 * Geometry comes from layout(), which painting, hit testing and the scroll range share, so that
 * they agree on where a card is. Changes to groups, size, font, scroll position or artwork
 * revision lead to followVisibleCards(), which matches the entries in m_loads to the visible
 * cards: it stops requests that are no longer wanted and starts the new ones. Painting reads the
 * covers from m_loads and starts no loads itself.
 */
#include "ui/library/LibraryAlbumGrid.h"

#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace vesk {

namespace {

// Used both for the card height in layout() and for placing the text in paintEvent(); the two must
// stay in step or the text would leave its card.
constexpr int kPartSpacing = 7;
constexpr qreal kCornerRadius = 8;

QFont headlineFont(const QFont& base)
{
    return scaledFont(base, 13, QFont::DemiBold);
}

QFont captionFont(const QFont& base)
{
    return scaledFont(base, 10);
}

QFont caption2Font(const QFont& base)
{
    return scaledFont(base, 9.5);
}

} // namespace

LibraryAlbumGrid::LibraryAlbumGrid(ArtworkRequest request, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_request(std::move(request))
{
    setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps the viewport width independent of the content height, so the column
    // count cannot change just because a bar appears.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Album grid"));
    viewport()->setBackgroundRole(QPalette::Base);
}

LibraryAlbumGrid::~LibraryAlbumGrid()
{
    withdrawAll();
}

void LibraryAlbumGrid::setArtworkRequest(ArtworkRequest request)
{
    // Old requests are withdrawn before the new function is stored. Emptying m_loads also makes
    // the visible cards ask again through it.
    withdrawAll();
    m_request = std::move(request);
    followVisibleCards();
    viewport()->update();
}

void LibraryAlbumGrid::setGroups(QList<LibraryAlbumGroup> groups)
{
    m_groups = std::move(groups);
    // The range comes first, since it may clamp the scroll position that decides which cards are
    // visible.
    updateScrollRange();
    followVisibleCards();
    viewport()->update();
}

void LibraryAlbumGrid::setSelectedIDs(const QSet<QString>& ids)
{
    m_selectedIDs = ids;
    viewport()->update();
}

void LibraryAlbumGrid::setArtworkRevision(qint64 revision)
{
    if (revision == m_artworkRevision)
        return;
    // The revision is part of the load key, so changing it makes the existing covers stale and
    // followVisibleCards() fetches them again.
    m_artworkRevision = revision;
    followVisibleCards();
    viewport()->update();
}

LibraryAlbumGrid::Layout LibraryAlbumGrid::layout() const
{
    Layout l;
    const int available = std::max(kMinimumCardWidth, viewport()->width() - 2 * kPadding);
    // A row of n cards has n - 1 gaps, and adding one gap to the width makes the division exact.
    // If cards were at least 100 wide with gaps of 10, 320 would give 330 / 110 = 3 columns, and
    // the next line (320 - 20) / 3 = 100 for each card.
    l.columns = std::max(1, (available + kColumnSpacing) / (kMinimumCardWidth + kColumnSpacing));
    l.cardWidth = std::clamp((available - (l.columns - 1) * kColumnSpacing) / l.columns, kMinimumCardWidth,
        kMaximumCardWidth);
    const int used = l.columns * l.cardWidth + (l.columns - 1) * kColumnSpacing;
    // Once cards reach their maximum width some room can be left over, which is split evenly to
    // centre the grid.
    l.left = std::max(kPadding, (viewport()->width() - used) / 2);
    const QFont base = font();
    // A square cover as wide as the card, then three lines of text, each with a gap above it.
    l.cardHeight = l.cardWidth + kPartSpacing + QFontMetrics(headlineFont(base)).height() + kPartSpacing
        + QFontMetrics(captionFont(base)).height() + kPartSpacing + QFontMetrics(caption2Font(base)).height();
    return l;
}

// The result is in viewport coordinates, with the scroll position already taken off.
QRect LibraryAlbumGrid::cardRect(int card) const
{
    const Layout l = layout();
    const int row = card / l.columns;
    const int column = card % l.columns;
    return QRect(l.left + column * (l.cardWidth + kColumnSpacing),
        kPadding + row * (l.cardHeight + kRowSpacing) - verticalScrollBar()->value(), l.cardWidth, l.cardHeight);
}

// The inverse of cardRect(); gives -1 for the padding, the gaps and the empty places after the
// last card.
int LibraryAlbumGrid::cardAt(const QPoint& point) const
{
    const Layout l = layout();
    const int y = point.y() + verticalScrollBar()->value() - kPadding;
    const int x = point.x() - l.left;
    // Integer division rounds towards zero, so without this test a point just left of or above the
    // grid would count as column or row 0.
    if (x < 0 || y < 0)
        return -1;
    const int column = x / (l.cardWidth + kColumnSpacing);
    const int row = y / (l.cardHeight + kRowSpacing);
    // A remainder beyond the card's own size means that the point lies in the gap after it.
    if (column >= l.columns || x % (l.cardWidth + kColumnSpacing) >= l.cardWidth
        || y % (l.cardHeight + kRowSpacing) >= l.cardHeight)
        return -1;
    const int card = row * l.columns + column;
    return card < m_groups.size() ? card : -1;
}

void LibraryAlbumGrid::updateScrollRange()
{
    const Layout l = layout();
    // Rounds up so that a partly filled last row counts: 7 groups in 3 columns give (7 + 2) / 3 =
    // 3 rows.
    const int rows = int((m_groups.size() + l.columns - 1) / l.columns);
    const int height = rows == 0 ? 0 : 2 * kPadding + rows * l.cardHeight + (rows - 1) * kRowSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(l.cardHeight / 4);
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
}

// Identifies the picture a group needs: its first record's id and the artwork revision. Without
// records, just the revision part remains.
QString LibraryAlbumGrid::loadKey(const LibraryAlbumGroup& group) const
{
    return (group.records.isEmpty() ? QString() : group.records.first().id) + u'|'
        + QString::number(m_artworkRevision);
}

// One selected record is enough to mark the whole album.
bool LibraryAlbumGrid::isSelected(const LibraryAlbumGroup& group) const
{
    return std::any_of(group.records.cbegin(), group.records.cend(),
        [this](const LibraryTrackRecord& record) { return m_selectedIDs.contains(record.id); });
}

// Can be called at any time: entries whose key still matches are left alone, and a hidden grid
// counts as having no visible cards, so it starts no loads.
void LibraryAlbumGrid::followVisibleCards()
{
    QHash<QString, const LibraryAlbumGroup*> visible;
    if (isVisible()) {
        const QRect area = viewport()->rect();
        for (int card = 0; card < m_groups.size(); ++card) {
            const QRect rect = cardRect(card);
            // Cards run downwards in order, so none after this one can be in view.
            if (rect.top() > area.bottom())
                break;
            if (rect.intersects(area))
                visible.insert(m_groups.at(card).id, &m_groups.at(card));
        }
    }
    // Cards that left the view, or whose first record or the artwork
    // revision changed, withdraw their request and drop their cover.
    for (auto it = m_loads.begin(); it != m_loads.end();) {
        const auto found = visible.constFind(it.key());
        if (found == visible.cend() || loadKey(**found) != it->key) {
            it->stop->request_stop();
            it = m_loads.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = visible.cbegin(); it != visible.cend(); ++it) {
        if (m_loads.contains(it.key()))
            continue;
        const LibraryAlbumGroup& group = **it;
        // Stored before the request is made, so that an answer given during the call already finds
        // its entry. The stored copy shares the stop source. The entry is kept even when nothing
        // is requested, which saves trying again on every scroll.
        Load load{loadKey(group), std::make_shared<std::stop_source>(), std::nullopt};
        m_loads.insert(group.id, load);
        if (group.records.isEmpty() || !m_request)
            continue;
        QPointer<LibraryAlbumGrid> self(this);
        m_request(group.records.first(), kArtworkPixelSize,
            [self, id = group.id, key = load.key](std::optional<QImage> image) {
                // The answer may come after the grid is gone, or after the entry was dropped or
                // replaced under another key; such an answer is ignored.
                if (!self)
                    return;
                const auto found = self->m_loads.find(id);
                if (found == self->m_loads.end() || found->key != key)
                    return;
                // An answer without an image leaves the disc symbol showing, and the entry stays,
                // so the cover is not requested again while the card remains in view with the same
                // key.
                found->image = std::move(image);
                self->viewport()->update();
            },
            load.stop->get_token());
    }
}

void LibraryAlbumGrid::withdrawAll()
{
    // Stops the requests before the entries, and with them the grid's stop sources, are dropped.
    for (Load& load : m_loads)
        load.stop->request_stop();
    m_loads.clear();
}

QStringList LibraryAlbumGrid::loadingOrShownGroupIDs() const
{
    QStringList ids = m_loads.keys();
    // Hash order is arbitrary; sorting gives callers a stable list.
    ids.sort();
    return ids;
}

void LibraryAlbumGrid::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor secondary = secondaryTextColor(pal);
    const QFont base = font();
    const QRect area = viewport()->rect();
    for (int card = 0; card < m_groups.size(); ++card) {
        const QRect rect = cardRect(card);
        if (rect.top() > area.bottom())
            break;
        if (!rect.intersects(area))
            continue;
        const LibraryAlbumGroup& group = m_groups.at(card);
        const QRectF square(rect.left(), rect.top(), rect.width(), rect.width());
        QPainterPath rounded;
        // The half-pixel inset centres a one-pixel outline on whole pixels, which keeps its
        // straight edges sharp under antialiasing.
        rounded.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        p.fillPath(rounded, pal.color(QPalette::Button));
        const auto load = m_loads.constFind(group.id);
        if (load != m_loads.cend() && load->image && !load->image->isNull()) {
            p.save();
            p.setClipPath(rounded);
            const QImage& image = *load->image;
            // Scales the cover to fill the square and lets the clip cut the excess: 600 x 300 in a
            // square of 150 becomes 300 x 150, with 75 cut off at either side.
            const QSizeF scaled = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height()),
                image);
            p.restore();
        } else {
            // The symbol takes 40% of the square, up to 48: a width of 100 gives 40, a width of
            // 150 gives 48.
            const qreal side = std::min<qreal>(48, square.width() * 0.4);
            paintPlayerSymbol(p, PlayerSymbol::opticalDisc,
                QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side), secondary);
        }
        const bool selected = isSelected(group);
        QColor outline = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::WindowText);
        if (!selected)
            outline.setAlphaF(0.12f);
        p.setPen(QPen(outline, selected ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rounded);

        int y = int(square.bottom()) + kPartSpacing;
        // Draws one line at y and moves y down past it, so the order of the calls is the order on
        // the card.
        const auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
            const QFontMetrics metrics(font);
            p.setFont(font);
            p.setPen(colour);
            // The spacing above each line holds its accents.
            drawTextLine(p, QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(text, Qt::ElideRight, rect.width()));
            y += metrics.height() + kPartSpacing;
        };
        line(group.title, headlineFont(base), pal.color(QPalette::Text));
        line(group.artist, captionFont(base), secondary);
        line(LibraryAlbumGroups::trackCount(group.records.size()), caption2Font(base), secondary);
    }
}

void LibraryAlbumGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width decides the columns and so the rows; the range must be right before the visible
    // cards are worked out.
    updateScrollRange();
    followVisibleCards();
}

// Card positions are computed from the scroll bar's value, so a repaint moves them and no pixels
// need shifting.
void LibraryAlbumGrid::scrollContentsBy(int, int)
{
    followVisibleCards();
    viewport()->update();
}

void LibraryAlbumGrid::mousePressEvent(QMouseEvent* event)
{
    const int card = cardAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && card >= 0)
        Q_EMIT albumClicked(card);
    QAbstractScrollArea::mousePressEvent(event);
}

void LibraryAlbumGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const int card = cardAt(viewport()->mapFrom(this, event->pos()));
    if (card >= 0)
        Q_EMIT albumMenuRequested(card, event->globalPos());
}

void LibraryAlbumGrid::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Line heights make up part of the card height, so a new font changes both the range and the
    // set of visible cards.
    if (event->type() == QEvent::FontChange) {
        updateScrollRange();
        followVisibleCards();
    }
}

void LibraryAlbumGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Groups set while the grid was hidden loaded no covers; their requests start here.
    followVisibleCards();
}

// The covers are dropped along with the requests and are asked for again when the grid is next
// shown.
void LibraryAlbumGrid::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // A hidden grid shows no card.
    withdrawAll();
}

} // namespace vesk

#include "moc_LibraryAlbumGrid.cpp"
