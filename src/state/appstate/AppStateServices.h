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
