/*
 * Sets up a row-selecting table and turns mouse and key input into signals that carry row ids, so
 * that its users need not deal with model indexes. The ids come from RadioTableRoles::id, and a
 * valid favorite role marks a cell that acts as a button. Column widths are kept in m_widths and
 * fitted again on each resize by fitColumns. A model has to be set before setColumnWidths, since
 * the header has no sections until then.
 */
#include "ui/radio/RadioTableView.h"

#include "ui/radio/RadioTableDelegate.h"
#include "ui/radio/RadioTableRoles.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace vesk {

RadioTableView::RadioTableView(QWidget* parent)
    : QTableView(parent)
{
    // The view does not take ownership of a delegate, so its parent is what deletes it.
    setItemDelegate(new RadioTableDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows take their height from here and not from the delegate's size hint, so this must
    // be the height that the delegate's paint lays out.
    verticalHeader()->setDefaultSectionSize(RadioTableDelegate::rowHeight(font()));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in viewport coordinates, which suits indexAt and is why the viewport
        // does the mapping to the screen.
        const QModelIndex index = indexAt(at);
        Q_EMIT menuRequested(index.isValid() ? selectedRowIDs() : QList<QVariant>{}, viewport()->mapToGlobal(at));
    });
}

void RadioTableView::setColumnWidths(const QList<ColumnWidth>& widths, int stretchColumn)
{
    m_widths = widths;
    m_stretchColumn = stretchColumn;
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(24);
    for (int column = 0; column < widths.size(); ++column) {
        header->resizeSection(column, widths.at(column).width);
        // The modes limit what the user can drag. Code can still resize an Interactive column,
        // which fitColumns relies on.
        header->setSectionResizeMode(column,
            column == stretchColumn ? QHeaderView::Stretch
                                    : (widths.at(column).fixed ? QHeaderView::Fixed : QHeaderView::Interactive));
    }
    fitColumns();
}

void RadioTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void RadioTableView::fitColumns()
{
    // Resize events can arrive before setColumnWidths has been called, while there is nothing to
    // fit.
    if (m_stretchColumn < 0 || m_stretchColumn >= m_widths.size())
        return;
    QHeaderView* header = horizontalHeader();
    // The stretching column is left out because the header sizes it from whatever these columns
    // leave.
    int others = 0;
    for (int column = 0; column < m_widths.size(); ++column) {
        if (column != m_stretchColumn)
            others += header->sectionSize(column);
    }
    // What the other columns may grow by (above 0) or must shrink by (below).
    int spare = viewport()->width() - others - m_widths.at(m_stretchColumn).minimum;
    // Goes from the right, so the last columns give way first. Take widths 380 (stretching,
    // minimum 280), 120 (90), 130 (100), 70 fixed and 190 (130) in a viewport of 700: spare is 700
    // - 510 - 280 = -90. The last column gives 60, the fixed one nothing and the third 30, which
    // leaves the first exactly 280.
    for (int column = int(m_widths.size()) - 1; column >= 0 && spare != 0; --column) {
        const ColumnWidth& width = m_widths.at(column);
        if (column == m_stretchColumn || width.fixed)
            continue;
        const int size = header->sectionSize(column);
        // A minimum of 0 means the column is not narrowed below its width; std::min covers a
        // minimum set larger than the width.
        const int least = width.minimum > 0 ? std::min(width.minimum, width.width) : width.width;
        // Shrinking stops at the minimum and growing stops at the preferred width. A column the
        // user dragged wider than that keeps its size while there is room, because the outer
        // std::max turns the negative growth into 0.
        const int change = spare < 0 ? -std::min(std::max(0, size - least), -spare)
                                     : std::max(0, std::min(width.width - size, spare));
        if (change == 0)
            continue;
        header->resizeSection(column, size + change);
        spare -= change;
    }
}

QList<QVariant> RadioTableView::selectedRowIDs() const
{
    QList<QVariant> ids;
    if (!selectionModel())
        return ids;
    // The order of selectedRows is not that of the table, so it is sorted. The indexes are those
    // of column 0, where the model must supply the id.
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows)
        ids.append(row.data(RadioTableRoles::id));
    return ids;
}

void RadioTableView::selectRowsWhere(const std::function<bool(const QVariant& id)>& selected)
{
    if (!model() || !selectionModel())
        return;
    QItemSelection selection;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        // The range spans the full row, because selectedRows reports just the rows that are
        // selected in all columns.
        if (selected(index.data(RadioTableRoles::id)))
            selection.select(index, model()->index(row, model()->columnCount() - 1));
    }
    // Blocking stops listeners from taking this for a choice by the user. It also keeps the news
    // from the view itself, so the viewport is repainted by hand below.
    const QSignalBlocker blocker(selectionModel());
    // With no matching row the selection is empty, and ClearAndSelect then clears what was
    // selected.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    viewport()->update();
}

void RadioTableView::keyPressEvent(QKeyEvent* event)
{
    // With a modifier held or nothing selected, the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && !selectedRowIDs().isEmpty()) {
        Q_EMIT returnPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RadioTableView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Returning without the base class is what leaves the selection unchanged when a star is
    // pressed.
    if (event->button() == Qt::LeftButton && index.isValid() && index.data(RadioTableRoles::favorite).isValid()) {
        Q_EMIT favoriteClicked(index.data(RadioTableRoles::id));
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void RadioTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Qt delivers the second press of a quick pair as a double click and not as a press, so the
    // star has to be handled here too. The base class is skipped, so its own doubleClicked signal
    // is not emitted for a left double click on a cell.
    if (event->button() == Qt::LeftButton && index.isValid()) {
        if (index.data(RadioTableRoles::favorite).isValid()) {
            // A quick second press of the star is a second press of the button.
            Q_EMIT favoriteClicked(index.data(RadioTableRoles::id));
        } else {
            Q_EMIT rowDoubleClicked(index.data(RadioTableRoles::id));
        }
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

} // namespace vesk

#include "moc_RadioTableView.cpp"
