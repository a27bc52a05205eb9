#pragma once


#include "core/Track.h"
#include "core/TrackMetadata.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vesk {

class AppState;

// What the application state asks of the subsystems around it: queue intake
// and temporary sessions and the radio and podcast stores.
// Each call comes on the main thread at the moment the state needs it; the
// state itself decides when (and in which order, at termination). The defaults do nothing: a subsystem that is not
// there has nothing to save, flush or stop.
class AppStateServices {
public:
    virtual ~AppStateServices() = default;

    // Converts a file the engine cannot play (by extension) and plays the
    // result with the same autoplay, start (file seconds) and volume. The
    // state has already stopped the engine and renewed `operationID`'s slot;
    // a conversion whose id is no longer current must not play. The default
    // is the state's own preparation through the prepared-audio cache.
    virtual void prepareAudioForPlayback(AppState& state, const Track& track, bool autoplay,
        double startSeconds, float volume, const QUuid& operationID);
    // Converts the queue's next track (one of the converted formats) ahead of
    // its turn, so that the player can queue it without a gap. The default
    // is the state's own, through the same cache and worker.
    virtual void prepareUpcomingAudio(AppState& state, const Track& track, const QUuid& operationID);
};

} // namespace vesk
