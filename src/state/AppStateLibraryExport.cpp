// Writing the library out where the user asked: the store does the work in
// the background; the state keeps one slot for it, so a newer export
// supersedes an older one, and shows only failures.

#include "state/AppState.h"

#include "library/MusicLibraryStore.h"

#include "core/VeskPaths.h"

#include <QPointer>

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

} // namespace vesk
