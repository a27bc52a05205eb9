// Titles the user changed (a local title, an edited library record, a
// relinked file) are kept in memory and written into the title cache after
// a short pause, so that the next scan or restore shows them. The write runs
// in the background on a snapshot; an entry leaves the pending set only when
// that write succeeded, so a failed write leaves it for the next one or for
// the flush at termination.

#include "state/appstate/AppState.h"

#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace vesk {

void AppState::enqueueEditedTrackMetadata(const QList<TrackMetadata>& metadata)
{
    if (metadata.isEmpty())
        return;
    for (const TrackMetadata& entry : metadata) {
        const bool isNewPath = !m_pendingEditedMetadata.contains(entry.path);
        // Drops invalid entries and keeps a pending entry used later.
        if (!TrackMetadataCacheStore::fold(m_pendingEditedMetadata, entry.path, entry))
            continue;
        if (isNewPath && m_pendingEditedMetadata.size() > kPendingEditedTitlesTrimThreshold)
            m_pendingEditedMetadata = TrackMetadataCacheStore::pruned(std::move(m_pendingEditedMetadata));
    }
    scheduleEditedTitlesWrite();
}

void AppState::scheduleEditedTitlesWrite()
{
    // A newer request supersedes the running one: its timer or its write
    // result no longer matches the slot's id.
    const VeskOperationSlot::Ticket ticket = m_operations.metadataPersistence.start();
    QPointer<AppState> self(this);
    QTimer::singleShot(kEditedTitlesWriteDelayMs, Qt::PreciseTimer, this, [self, ticket] {
        if (!self || ticket.stopToken.stop_requested() || !self->m_operations.metadataPersistence.isCurrent(ticket.id))
            return;
        if (self->m_pendingEditedMetadata.isEmpty()) {
            self->m_operations.metadataPersistence.finish(ticket.id);
            return;
        }
        TrackMetadataCache snapshot = self->m_pendingEditedMetadata;
        QThreadPool::globalInstance()->start([self, ticket, snapshot = std::move(snapshot)] {
            bool written = false;
            {
                VeskTaskContext::Scope scope(ticket.stopToken);
                written = TrackMetadataCacheStore::merge(snapshot);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket, snapshot, written] {
                if (self)
                    self->finishEditedTitlesWrite(ticket.id, snapshot, written);
            }, Qt::QueuedConnection);
        });
    });
}

void AppState::finishEditedTitlesWrite(const QUuid& operationID, const TrackMetadataCache& written, bool succeeded)
{
    if (!m_operations.metadataPersistence.isCurrent(operationID))
        return;
    m_operations.metadataPersistence.finish(operationID);
    if (!succeeded)
        return;
    // An entry edited again while the write ran stays for the next write.
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const auto pending = m_pendingEditedMetadata.constFind(it.key());
        if (pending != m_pendingEditedMetadata.constEnd() && *pending == *it)
            m_pendingEditedMetadata.erase(pending);
    }
}

void AppState::writeEditedTitlesNow()
{
    m_operations.metadataPersistence.cancel();
    if (m_pendingEditedMetadata.isEmpty())
        return;
    // On the main thread, outside any task, so it is never cancelled.
    if (TrackMetadataCacheStore::merge(m_pendingEditedMetadata))
        m_pendingEditedMetadata.clear();
}

} // namespace vesk
