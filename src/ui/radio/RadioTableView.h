#pragma once

#include <QList>
#include <QTableView>
#include <QVariant>

#include <functional>

namespace vesk {

// The radio window's table: whole rows, several at a time (Ctrl-click and
// Shift-click), no grid. A double click on a row or Return with rows
// selected is the primary action; a click on a favourite cell presses its
// button without changing the selection.
class RadioTableView : public QTableView {
    Q_OBJECT
public:
    // A column's width when there is room for it, whether the user may
    // change it, and how far the table narrows it to keep the stretching
    // column at its own minimum (0: not below `width`).
    struct ColumnWidth {
        int width = 0;
        bool fixed = false;
        int minimum = 0;
    };

    explicit RadioTableView(QWidget* parent = nullptr);

    // One entry per column; `stretchColumn` takes the width left over but
    // never less than its minimum while the other columns can give way.
    void setColumnWidths(const QList<ColumnWidth>& widths, int stretchColumn);
    // The ids (RadioTableRoles::id) of the selected rows, in row order.
    QList<QVariant> selectedRowIDs() const;
    // Selects exactly the rows whose id `selected` accepts, without signalling.
    void selectRowsWhere(const std::function<bool(const QVariant& id)>& selected);

Q_SIGNALS:
    // A double click on a row: its id.
    void rowDoubleClicked(const QVariant& id);
    // Return with rows selected.
    void returnPressed();
    void favoriteClicked(const QVariant& id);
    // A secondary click: the ids the menu acts on (the selected rows when
    // the click is on one, none outside the rows) and where it was.
    void menuRequested(const QList<QVariant>& ids, const QPoint& globalPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Narrows the columns that may give way, down to their minimums, while
    // the stretching column is below its minimum; widens them back towards
    // their widths while there is room.
    void fitColumns();

    QList<ColumnWidth> m_widths;
    int m_stretchColumn = -1;
};

} // namespace vesk
