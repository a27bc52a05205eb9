/*
 * Filters the drag events of a viewport and turns them into hook calls. Enter and move look up the
 * row under the pointer, report it as the drop target and accept or refuse the drag; a drop looks
 * the row up afresh and hands over its data. Nothing about the drag is remembered between events,
 * and other events take their normal course.
 */
#include "ui/library/LibraryPlaylistDropTarget.h"

#include "ui/library/LibraryTrackDragPayload.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace vesk {

// The viewport becomes the parent and so deletes this object with itself. All three hooks must be
// set, as they are called without a test for empty.
LibraryPlaylistDropTarget::LibraryPlaylistDropTarget(QWidget* viewport, Hooks hooks)
    : QObject(viewport)
    , m_hooks(std::move(hooks))
{
    viewport->setAcceptDrops(true);
    viewport->installEventFilter(this);
}

bool LibraryPlaylistDropTarget::carriesTrackIDs(const QDropEvent& event)
{
    // Qt gives a null source when the drag began in another application.
    return event.source() != nullptr && event.mimeData()
        && event.mimeData()->hasFormat(LibraryTrackDragPayload::kMimeType);
}

bool LibraryPlaylistDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* move = static_cast<QDragMoveEvent*>(event);
        const std::optional<QUuid> playlist =
            carriesTrackIDs(*move) ? m_hooks.manualPlaylistAt(move->position().toPoint()) : std::nullopt;
        // Reported for refused drags too: moving from a playlist row to another row passes none,
        // which clears the earlier target.
        m_hooks.setDropTarget(playlist);
        if (playlist) {
            move->acceptProposedAction();
        } else if (event->type() == QEvent::DragEnter) {
            // Entering is accepted for a drag of ours, so that moves over
            // the rows keep arriving; each move decides for its row.
            if (carriesTrackIDs(*move))
                move->acceptProposedAction();
            else
                move->ignore();
        } else {
            move->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        m_hooks.setDropTarget(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QUuid> playlist =
            carriesTrackIDs(*drop) ? m_hooks.manualPlaylistAt(drop->position().toPoint()) : std::nullopt;
        if (!playlist) {
            // A drop is not followed by a DragLeave, so a refused one has to clear the target
            // itself.
            m_hooks.setDropTarget(std::nullopt);
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        m_hooks.drop(drop->mimeData(), *playlist);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vesk

#include "moc_LibraryPlaylistDropTarget.cpp"
