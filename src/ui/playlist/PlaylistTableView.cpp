#include "ui/playlist/PlaylistTableView.h"

#include "core/VeskPaths.h"
#include "state/appstate/AppState.h"
#include "ui/playlist/PlaylistContextMenu.h"
#include "ui/playlist/PlaylistPalette.h"
#include "ui/playlist/PlaylistRowDrag.h"
#include "ui/playlist/PlaylistTableModel.h"
#include "ui/playlist/PlaylistTrackDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

namespace vesk {

namespace {

constexpr int kDropIndicatorWidth = 2;

} // namespace

PlaylistTableView::PlaylistTableView(AppState& state, const MusicLibraryStore& library, QWidget* parent)
    : QTableView(parent)
    , m_state(state)
    , m_library(library)
{
    m_model = new PlaylistTableModel(state, this);
    m_delegate = new PlaylistTrackDelegate(this);
    setModel(m_model);
    setItemDelegate(m_delegate);

    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // One height for every row: the view never asks rows for their size.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    updateRowHeight();
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only the current entry is ever selected, and by the table itself.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(false);
    // The panel behind the table shows through.
    viewport()->setAutoFillBackground(false);

    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    connect(m_model, &PlaylistTableModel::selectionUpdateRequested, this, &PlaylistTableView::applySelection);
    applySelection(true);
}

PlaylistTableView::~PlaylistTableView() = default;

void PlaylistTableView::updateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(PlaylistTrackDelegate::rowHeight(font()));
}

void PlaylistTableView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateRowHeight();
}

// ---- Clicks ----

void PlaylistTableView::playRow(const PlaylistTrackReference& shown)
{
    if (const std::optional<qsizetype> index = shown.resolve(m_state.tracks()))
        m_state.playTrack(*index);
}

void PlaylistTableView::mousePressEvent(QMouseEvent* event)
{
    m_dragStarted = false;
    m_pressed.reset();
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = event->position().toPoint();
        m_pressedRow = rowAt(m_pressPosition.y());
        m_pressed = m_model->reference(m_pressedRow);
    }
    QTableView::mousePressEvent(event);
}

void PlaylistTableView::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_pressed && !m_dragStarted
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragStarted = true;
        startDrag(Qt::MoveAction);
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void PlaylistTableView::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<PlaylistTrackReference> shown = m_pressed;
    const bool isClick = event->button() == Qt::LeftButton && shown && !m_dragStarted
        && rowAt(event->position().toPoint().y()) == m_pressedRow;
    m_pressed.reset();
    QTableView::mouseReleaseEvent(event);
    if (isClick)
        playRow(*shown);
    // A press moves the view's current item; it goes back to the current
    // entry (a click that played nothing leaves no stray mark).
    applySelection(false);
}

// ---- Context menu ----

std::unique_ptr<QMenu> PlaylistTableView::contextMenuForRow(int row)
{
    const std::optional<PlaylistTrackReference> shown = m_model->reference(row);
    if (!shown)
        return nullptr;
    return PlaylistContextMenu::build(m_state, m_library, *shown, this);
}

void PlaylistTableView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // The selection stays as it is: the menu names its row itself.
    if (std::unique_ptr<QMenu> menu = contextMenuForRow(rowAt(event->pos().y())))
        menu->exec(event->globalPos());
}

// ---- Dragging rows ----

void PlaylistTableView::startDrag(Qt::DropActions)
{
    if (!m_pressed)
        return;
    std::unique_ptr<QMimeData> data = m_model->dragData(*m_pressed);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    const QRect rowRect = visualRect(m_model->index(m_pressedRow, 0));
    if (rowRect.isValid() && viewport()->rect().intersects(rowRect)) {
        drag->setPixmap(viewport()->grab(rowRect));
        drag->setHotSpot(m_pressPosition - rowRect.topLeft());
    }
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool PlaylistTableView::acceptsRowDrag(const QMimeData* data, const QObject* source) const
{
    // Only this table's own rows: a drag's source is known only for drags
    // that started in this application, so a row of another program (or of
    // another copy of Vesk) has none and is refused before its data is read.
    return data && (source == this || source == viewport()) && data->hasFormat(PlaylistRowDrag::kMimeType)
        && m_model->isReorderingAllowed();
}

bool PlaylistTableView::takesFileDrag(const QMimeData* data) const
{
    if (!data || data->hasFormat(PlaylistRowDrag::kMimeType) || !data->hasUrls())
        return false;
    // An ignored drag goes on to the widgets around the table, so a window
    // that takes file drops shows and handles them as over any other part.
    for (const QWidget* around = parentWidget(); around; around = around->parentWidget()) {
        if (around->acceptDrops())
            return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool PlaylistTableView::acceptRowDrop(const QMimeData& data, const QObject* source, int dropRow)
{
    return acceptsRowDrag(&data, source) && m_model->dropRow(data, dropRow);
}

int PlaylistTableView::dropRowAt(const QPoint& position) const
{
    const int rows = m_model->rowCount();
    const int row = rowAt(position.y());
    if (row < 0)
        return position.y() < 0 ? 0 : rows;
    const QRect rect = visualRect(m_model->index(row, 0));
    return position.y() >= rect.center().y() ? row + 1 : row;
}

void PlaylistTableView::setDropIndicatorRow(std::optional<int> row)
{
    if (m_dropIndicatorRow == row)
        return;
    m_dropIndicatorRow = row;
    viewport()->update();
}

void PlaylistTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsRowDrag(event->mimeData(), event->source())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (takesFileDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PlaylistTableView::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (acceptsRowDrag(event->mimeData(), event->source())) {
        setDropIndicatorRow(dropRowAt(position));
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (takesFileDrag(event->mimeData())) {
        setDropIndicatorRow(std::nullopt);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        setDropIndicatorRow(std::nullopt);
        event->ignore();
        return;
    }
    const int margin = autoScrollMargin();
    if (position.y() < margin || position.y() > viewport()->height() - margin)
        startAutoScroll();
}

void PlaylistTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropIndicatorRow(std::nullopt);
    stopAutoScroll();
    event->accept();
}

void PlaylistTableView::dropEvent(QDropEvent* event)
{
    setDropIndicatorRow(std::nullopt);
    stopAutoScroll();
    const QMimeData* data = event->mimeData();
    if (data && acceptRowDrop(*data, event->source(), dropRowAt(event->position().toPoint()))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (takesFileDrag(data)) {
        QList<QUrl> files;
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                files.append(VeskPaths::standardizedFileURL(url));
        }
        // Added to the queue, nothing starts playing; the open reports what
        // it found.
        m_state.openURLs(files, false, false);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void PlaylistTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (m_model->rowCount() == 0 && m_state.tracks().isEmpty()) {
        // An empty queue says how to fill it rather than showing a blank.
        QPainter painter(viewport());
        painter.setPen(PlaylistPalette::tertiaryLabel(palette()));
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
            QStringLiteral("Drop to add audio"));
    }
    if (!m_dropIndicatorRow)
        return;
    const int rows = m_model->rowCount();
    int y = 0;
    if (rows > 0) {
        const int row = std::min(*m_dropIndicatorRow, rows - 1);
        const QRect rect = visualRect(m_model->index(row, 0));
        y = *m_dropIndicatorRow >= rows ? rect.bottom() - PlaylistTrackDelegate::kRowGap + 1 : rect.top();
    }
    QPainter painter(viewport());
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlaylistPalette::accent(palette()));
    painter.drawRect(QRect(0, std::max(0, y - kDropIndicatorWidth / 2), viewport()->width(), kDropIndicatorWidth));
}

// ---- Selection ----

void PlaylistTableView::applySelection(bool scroll)
{
    QItemSelectionModel* selection = selectionModel();
    if (!selection)
        return;
    // The current entry is the view's current item: keyboard focus and
    // accessibility follow it, and, unlike a selection, the style does not
    // paint it (the row marks itself).
    const std::optional<int> row = m_model->currentRow();
    if (!row) {
        if (selection->currentIndex().isValid())
            selection->clearCurrentIndex();
        return;
    }
    const QModelIndex cell = m_model->index(*row, 0);
    if (selection->currentIndex() != cell)
        selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    if (scroll)
        scrollTo(cell, QAbstractItemView::EnsureVisible);
}

} // namespace vesk

#include "moc_PlaylistTableView.cpp"
