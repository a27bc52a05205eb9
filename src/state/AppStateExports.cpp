// Writing the library or the queue out where the user asked. The work runs
// in the background; each kind of export has one slot, so a newer export
// supersedes an older one, and only failures are shown.

#include "state/AppState.h"

#include "state/M3U8PlaylistText.h"

#include "library/MusicLibraryStore.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

void AppState::exportLibrary(const QUrl& destination, const QString& failureText, LibraryExportOperation operation)
{
    const VeskOperationSlot::Ticket ticket = m_operations.libraryExport.start();
    QPointer<AppState> self(this);
    (m_library.get()->*operation)(VeskPaths::standardizedPath(destination), ticket.stopToken, this,
        [self, ticket, failureText](VeskStatus status) {
            if (!self || !self->m_operations.libraryExport.isCurrent(ticket.id))
                return;
            self->m_operations.libraryExport.finish(ticket.id);
            if (status.ok() || status.error().isCancelled() || ticket.stopToken.stop_requested())
                return;
            self->setErrorMessage(failureText + QStringLiteral(": ") + status.error().message);
        });
}

void AppState::exportPlaylist(const QUrl& destination)
{
    if (m_queue.isEmpty())
        return;
    const VeskOperationSlot::Ticket ticket = m_operations.exportPlaylist.start();
    QPointer<AppState> self(this);
    // Later edits of the queue do not reach a running export.
    QThreadPool::globalInstance()->start(
        [self, ticket, path = VeskPaths::standardizedPath(destination), tracks = m_queue.tracks()] {
            VeskStatus status = [&]() -> VeskStatus {
                VeskTaskContext::Scope scope(ticket.stopToken);
                VeskResult<QByteArray> text = M3U8PlaylistText::encode(tracks);
                if (!text)
                    return text.error();
                return VeskAtomicPersistence::writeStreamedData(*text, path, QStringLiteral("playlist export"));
            }();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket, status = std::move(status)] {
                if (!self || !self->m_operations.exportPlaylist.isCurrent(ticket.id))
                    return;
                self->m_operations.exportPlaylist.finish(ticket.id);
                if (status.ok() || status.error().isCancelled() || ticket.stopToken.stop_requested())
                    return;
                self->setErrorMessage(QStringLiteral("Could not export playlist: ") + status.error().message);
            }, Qt::QueuedConnection);
        });
}

} // namespace vesk
