#pragma once

#include "ui/playlist/PlaylistTrackReference.h"

#include <QTableView>

#include <memory>
#include <optional>

class QMenu;
class QMimeData;

namespace vesk {

class AppState;
class MusicLibraryStore;
class PlaylistTableModel;
class PlaylistTrackDelegate;

// The playlist table: one column of rows from PlaylistTableModel, painted by
// PlaylistTrackDelegate with one fixed row height. A click on a row plays
// that entry; a right click opens the row's "Track" menu; in the plain queue
// view a row can be dragged to another place in the queue. Files and folders
// dragged over the table go on to the window's own drop handling when the
// window takes drops; otherwise the table adds them to the queue itself.
//
// Row drags are accepted only from this very table (a drag's source is known
// only within the application), and their data is read within
// PlaylistRowDrag's limits. Clicks, menus and drops carry the entry's index
// and track id as the row showed them and act only while the queue still
// holds that track at that index. The current entry is the view's current
// item, marked by its row rather than drawn as a selection. Main thread only.
class PlaylistTableView : public QTableView {
    Q_OBJECT
public:
    PlaylistTableView(AppState& state, const MusicLibraryStore& library, QWidget* parent = nullptr);
    ~PlaylistTableView() override;

    PlaylistTableModel* playlistModel() const { return m_model; }

    // What a click on `row` plays, the menu of `row`, and the drop of row
    // data from `source` above `dropRow`: the steps behind the mouse and
    // drag events, also for callers that have no event.
    void playRow(const PlaylistTrackReference& shown);
    std::unique_ptr<QMenu> contextMenuForRow(int row);
    bool acceptRowDrop(const QMimeData& data, const QObject* source, int dropRow);
    // The row a drop at `position` (viewport coordinates) goes above: the
    // row under it, or the one after when it is in that row's lower half;
    // the row count below the last row.
    int dropRowAt(const QPoint& position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // Whether a drag's data is a row of this table that may be dropped now.
    bool acceptsRowDrag(const QMimeData* data, const QObject* source) const;
    // A drag of local files that the table handles itself.
    bool takesFileDrag(const QMimeData* data) const;
    void applySelection(bool scroll);
    void updateRowHeight();
    void setDropIndicatorRow(std::optional<int> row);

    AppState& m_state;
    const MusicLibraryStore& m_library;
    PlaylistTableModel* m_model = nullptr;
    PlaylistTrackDelegate* m_delegate = nullptr;
    // The entry under the last press, as the row showed it.
    std::optional<PlaylistTrackReference> m_pressed;
    int m_pressedRow = -1;
    QPoint m_pressPosition;
    bool m_dragStarted = false;
    std::optional<int> m_dropIndicatorRow;
};

} // namespace vesk
