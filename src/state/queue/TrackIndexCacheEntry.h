#pragma once

#include <QList>
#include <QtGlobal>

namespace vesk {

// The arranged rows of one grouped view, built for one content of the queue.
// Fresh while the queue's content revision and length still equal the ones it
// was built from.
struct TrackIndexCacheEntry {
    qint64 revision = 0;          // the queue's trackContentRevision
    qsizetype trackCount = 0;     // the queue's length
    QList<qsizetype> indexes;     // queue indexes in display order

    bool isFresh(qint64 trackContentRevision, qsizetype currentTrackCount) const
    {
        return revision == trackContentRevision && trackCount == currentTrackCount;
    }
    friend bool operator==(const TrackIndexCacheEntry&, const TrackIndexCacheEntry&) = default;
};

} // namespace vesk
