#include "state/saved/PendingEditedTitles.h"

#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace vesk {

PendingEditedTitles::PendingEditedTitles(VeskOperationSlot& slot, QObject* parent)
    : QObject(parent)
    , m_slot(slot)
{
}

void PendingEditedTitles::enqueue(const QList<TrackMetadata>& metadata)
{
    if (metadata.isEmpty())
        return;
    for (const TrackMetadata& entry : metadata) {
        const bool isNewPath = !m_pending.contains(entry.path);
        // Drops invalid entries and keeps a pending entry used later.
        if (!TrackMetadataCacheStore::fold(m_pending, entry.path, entry))
            continue;
        if (isNewPath && m_pending.size() > kPendingEditedTitlesTrimThreshold)
            m_pending = TrackMetadataCacheStore::pruned(std::move(m_pending));
    }
    scheduleWrite();
}

void PendingEditedTitles::scheduleWrite()
{
    // A newer request supersedes the running one: its timer or its write
    // result no longer matches the slot's id.
    const VeskOperationSlot::Ticket ticket = m_slot.start();
    QPointer<PendingEditedTitles> self(this);
    QTimer::singleShot(kEditedTitlesWriteDelayMs, Qt::PreciseTimer, this, [self, ticket] {
        if (!self || ticket.stopToken.stop_requested() || !self->m_slot.isCurrent(ticket.id))
            return;
        if (self->m_pending.isEmpty()) {
            self->m_slot.finish(ticket.id);
            return;
        }
        TrackMetadataCache snapshot = self->m_pending;
        QThreadPool::globalInstance()->start([self, ticket, snapshot = std::move(snapshot)] {
            bool written = false;
            {
                VeskTaskContext::Scope scope(ticket.stopToken);
                written = TrackMetadataCacheStore::merge(snapshot);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket, snapshot, written] {
                if (self)
                    self->finishWrite(ticket.id, snapshot, written);
            }, Qt::QueuedConnection);
        });
    });
}

void PendingEditedTitles::finishWrite(const QUuid& operationID, const TrackMetadataCache& written, bool succeeded)
{
    if (!m_slot.isCurrent(operationID))
        return;
    m_slot.finish(operationID);
    if (!succeeded)
        return;
    // An entry edited again while the write ran stays for the next write.
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const auto pending = m_pending.constFind(it.key());
        if (pending != m_pending.constEnd() && *pending == *it)
            m_pending.erase(pending);
    }
}

void PendingEditedTitles::writeNow()
{
    m_slot.cancel();
    if (m_pending.isEmpty())
        return;
    // On the main thread, outside any task, so it is never cancelled.
    if (TrackMetadataCacheStore::merge(m_pending))
        m_pending.clear();
}

} // namespace vesk
