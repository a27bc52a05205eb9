#pragma once

#include "core/Track.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace vesk {

// What the queue's background scan hands over to be put into the queue. A
// scan sends batches while it runs and exactly one final batch at its end,
// also when it was cancelled or stopped at a limit.
struct OpenScanBatch {
    // The tracks built since the previous batch, in the order found.
    QList<Track> tracks;
    // The id of each of those tracks (the file path of a whole file, the
    // segment id of a CUE track), same order.
    QStringList trackPaths;
    // Final batch only: every distinct audio path and CUE segment id the
    // scan matched, new or already queued, in the order found (at most
    // 100000).
    QStringList matchedPaths;
    // Final batch only: the matched paths that were queued already and
    // exist on disk, in no particular order.
    QStringList alreadyQueuedPaths;
    // Items the scan had examined when the batch was sent.
    qint64 examinedItemCount = 0;
    bool isFinal = false;
};

// Receives each batch on the scan's thread and returns once the batch has
// been applied; the scan waits for it, so batches never overlap and arrive
// in scan order.
using OpenScanBatchHandler = std::function<void(OpenScanBatch)>;

} // namespace vesk
