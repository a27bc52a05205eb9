#pragma once

#include "state/sessions/PreviewQueueSnapshot.h"
#include "state/sessions/TemporarySession.h"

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
    // Ends a radio or podcast session and puts back the queue it set aside;
    // with `reload` the saved current track is loaded again. The default is
    // the state's own put-back.
    virtual void restoreQueueSnapshot(AppState& state, TemporarySession session, bool reload);

    // Writes the radio stations now, if the radio store was ever created.
    // The default is the state's own save (AppStateRadio.cpp).
    virtual void saveRadioStoreIfCreated(AppState& state);
    // Saves and stops the podcast store, if it was ever created.
    virtual void shutDownPodcastStoreIfCreated() {}
};

} // namespace vesk
