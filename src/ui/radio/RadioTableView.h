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
    struct ColumnWidth {
        int width = 0;
        bool fixed = false;
    };

    explicit RadioTableView(QWidget* parent = nullptr);

    // One entry per column; `stretchColumn` takes the width left over.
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
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace vesk
