#pragma once

#include "core/Track.h"

#include <QList>
#include <QSet>
#include <QString>

#include <span>

namespace vesk {

// What the queue views read from the queue's owner, on the main thread.
class QueueViewSource {
public:
    virtual ~QueueViewSource() = default;

    virtual const QList<Track>& queueTracks() const = 0;
    // Changes with every change of the list of tracks (entries added,
    // removed, replaced or moved); keys the views' caches.
    virtual qint64 trackContentRevision() const = 0;
    virtual const QSet<QString>& favoriteTrackIDs() const = 0;
    // The Up Next ids still to play, in their order.
    virtual std::span<const QString> pendingUpNextTrackIDs() const = 0;
};

} // namespace vesk
