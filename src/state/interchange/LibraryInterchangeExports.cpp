// The exports of the library (its property list and its backup) and of the
// queue (an M3U8 playlist). Exports of one kind never write at the same
// time: a new one supersedes the one waiting and waits for the one running.

#include "state/interchange/LibraryInterchange.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "library/MusicLibraryStore.h"
#include "playlistformats/M3U8PlaylistWriter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

// Takes its ticket at once but does its work only when the export queue gives it a turn. With
// export A running and B waiting, a new C replaces B; A's callback then starts C, and A's own
// outcome is dropped because its id is no longer current.
void LibraryInterchange::exportLibrary(const QString& destination, const QString& failureText,
    LibraryExportOperation operation)
{
    const VeskOperationSlot::Ticket ticket = m_slots.libraryExport.start();
    QPointer<LibraryInterchange> self(this);
    // The export waits for the one it superseded to be over before it
    // touches any file.
    m_libraryExportQueue.run([self, destination, failureText, operation, id = ticket.id, stop = ticket.stopToken] {
        if (!self)
            return;
        // The stop may have come while this task waited. The turn must still be handed on, or the
        // queue would stay marked as running and hold back every later export.
        if (stop.stop_requested()) {
            self->m_libraryExportQueue.finished();
            return;
        }
        (self->m_library.*operation)(destination, stop, self.data(),
            [self, failureText, id, stop](VeskStatus status) {
                if (!self)
                    return;
                // Comes before the id check, so that a superseded export also lets the waiting one
                // start.
                self->m_libraryExportQueue.finished();
                if (!self->m_slots.libraryExport.isCurrent(id))
                    return;
                if (!status.ok() && !status.error().isCancelled() && !stop.stop_requested())
                    self->m_host.setErrorMessage(failureText + QStringLiteral(": ") + status.error().message);
                self->m_slots.libraryExport.finish(id);
            });
    });
}

void LibraryInterchange::exportPlaylist(const QString& destination)
{
    // Checked before a ticket is taken, so an empty queue leaves an export already under way
    // current.
    if (m_host.queueTracks().isEmpty())
        return;
    const VeskOperationSlot::Ticket ticket = m_slots.exportPlaylist.start();
    const QString path = VeskAtomicPersistence::standardizedPath(destination);
    // Copied on the main thread at the time of the request: later edits of the queue don't reach
    // the file, even if the export has to wait.
    const QList<Track> snapshot = m_host.queueTracks();
    QPointer<LibraryInterchange> self(this);
    m_playlistExportQueue.run([self, path, snapshot, id = ticket.id, stop = ticket.stopToken] {
        if (!self)
            return;
        if (stop.stop_requested() || !self->m_slots.exportPlaylist.isCurrent(id)) {
            self->m_playlistExportQueue.finished();
            return;
        }
        QThreadPool::globalInstance()->start([self, path, snapshot, id, stop] {
            auto status = std::make_shared<VeskStatus>([&] {
                VeskTaskContext::Scope scope(stop);
                return M3U8PlaylistWriter::write(snapshot, M3U8PlaylistWriter::kMaximumEntries, path);
            }());
            // Posted to the application object because this one may be gone by then; `self` is
            // tested only back on the main thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, stop, status] {
                if (!self)
                    return;
                self->m_playlistExportQueue.finished();
                if (!self->m_slots.exportPlaylist.isCurrent(id))
                    return;
                // A cancelled or stopped export ends without a message.
                if (!status->ok() && !status->error().isCancelled() && !stop.stop_requested())
                    self->m_host.setErrorMessage(QStringLiteral("Could not export playlist: ") + status->error().message);
                self->m_slots.exportPlaylist.finish(id);
            }, Qt::QueuedConnection);
        });
    });
}

} // namespace vesk
