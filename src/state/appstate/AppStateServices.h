#pragma once

#include "state/intake/WatchedFolderPathChange.h"

#include "core/Track.h"
#include "core/TrackMetadata.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vesk {

class AppState;
class WatchedFolderMonitor;

// What the application state asks of the subsystems around it: queue intake
// and temporary sessions, folder watching and the radio and podcast stores.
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
    // Folder watching: the defaults run the one watched-folder monitor
    // (AppStateServicesWatchedFolders.cpp).
    // Starts watching `paths`; `onChange` may be called from any thread.
    virtual void startWatchingFolders(const QStringList& paths,
        std::function<void(const WatchedFolderPathChanges&)> onChange);
    // Gives the monitor a new list of folders; the same list changes nothing.
    virtual void updateWatchedFolders(const QStringList& paths);
    // Where a notice about watching goes (the watch limit), from any thread;
    // set before watching starts.
    virtual void setWatchedFolderNoticeHandler(std::function<void(const QString&)> onNotice);
    // No `onChange` call follows once this returns.
    virtual void stopWatchingFolders();
    // A non-empty list of changes under the watched folders, on the main thread.
    virtual void handleWatchedFolderChanges(AppState& state, const WatchedFolderPathChanges& changes);

private:
    std::shared_ptr<WatchedFolderMonitor> m_watchedFolderMonitor;
    std::function<void(const QString&)> m_watchedFolderNotice;
};

} // namespace vesk
