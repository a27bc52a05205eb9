#pragma once

#include "state/saved/TrackMetadataCacheStore.h"

#include "core/TrackMetadata.h"
#include "core/VeskOperationSlot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace vesk {

// Titles the user changed (a local title, an edited library record, a
// relinked file), kept in memory and written into the title cache after a
// short pause so that the next scan or restore shows them. The write runs in
// the background on a snapshot; an entry leaves the pending set only once a
// write holding it succeeded and it did not change meanwhile, so a failed
// write leaves it for the next one or for the flush at termination.
//
// Main thread only. The write runs in `slot`, which must outlive this.
class PendingEditedTitles : public QObject {
public:
    static constexpr qsizetype kMaxPendingEditedTitles = 25000;
    static constexpr qsizetype kPendingEditedTitlesTrimThreshold = 30000;
    static constexpr int kEditedTitlesWriteDelayMs = 120;

    explicit PendingEditedTitles(VeskOperationSlot& slot, QObject* parent = nullptr);

    const TrackMetadataCache& pending() const { return m_pending; }

    // Valid entries join the pending set (a pending entry used later stays;
    // over kPendingEditedTitlesTrimThreshold the kMaxPendingEditedTitles
    // most recently used are kept) and are written after a pause of
    // kEditedTitlesWriteDelayMs.
    void enqueue(const QList<TrackMetadata>& metadata);
    // Cancels the pending write and writes everything now, on this thread.
    void writeNow();

private:
    void scheduleWrite();
    void finishWrite(const QUuid& operationID, const TrackMetadataCache& written, bool succeeded);

    VeskOperationSlot& m_slot;
    TrackMetadataCache m_pending;
};

} // namespace vesk
