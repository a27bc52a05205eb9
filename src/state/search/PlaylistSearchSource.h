#pragma once

#include "state/queue/QueueModes.h"

#include "core/Track.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <span>

namespace vesk {

// What the playlist table's search reads from the queue's owner, on the
// main thread: the queue, the values a result is checked against before it
// is shown, and the rows of the current view.
class PlaylistSearchSource {
public:
    virtual const QList<Track>& queueTracks() const = 0;
    // Changes with every change of the list of tracks.
    virtual qint64 trackContentRevision() const = 0;
    virtual qint64 playlistRevision() const = 0;
    virtual PlaylistViewMode playlistViewMode() const = 0;
    // The active search text (after the typing pause).
    virtual QString playlistSearchText() const = 0;
    // The queue indexes of the rows of `mode`, in view order.
    virtual QList<qsizetype> trackIndexes(PlaylistViewMode mode) = 0;
    virtual const QSet<QString>& favoriteTrackIDs() const = 0;
    // The Up Next ids still to play, in their order.
    virtual std::span<const QString> pendingUpNextTrackIDs() const = 0;
    // The object whose destruction ends the source: a search still running
    // then hands nothing over.
    virtual QObject* searchSourceLifetime() = 0;

protected:
    ~PlaylistSearchSource() = default;
};

} // namespace vesk
