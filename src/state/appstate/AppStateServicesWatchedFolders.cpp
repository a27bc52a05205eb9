/*
 * Owns the watched-folder monitor: starting builds one, updating changes its paths, stopping
 * discards it. Its changes go to the callback given at the start, and its limit notice goes to a
 * separate handler.
 */
#include "state/appstate/AppStateServices.h"

#include "state/appstate/AppState.h"

#include "platform/WatchedFolderMonitor.h"

namespace vesk {

void AppStateServices::startWatchingFolders(const QStringList& paths,
    std::function<void(const WatchedFolderPathChanges&)> onChange)
{
    stopWatchingFolders();
    // The handler is copied here, so one set later takes effect only at the next start.
    auto onWatchLimit = [notice = m_watchedFolderNotice](long long allowedWatches) {
        if (notice)
            notice(WatchedFolderMonitor::watchLimitMessage(allowedWatches));
    };
    m_watchedFolderMonitor = std::make_shared<WatchedFolderMonitor>(paths, std::move(onChange), onWatchLimit);
}

void AppStateServices::updateWatchedFolders(const QStringList& paths)
{
    if (m_watchedFolderMonitor)
        m_watchedFolderMonitor->update(paths);
}

void AppStateServices::setWatchedFolderNoticeHandler(std::function<void(const QString&)> onNotice)
{
    m_watchedFolderNotice = std::move(onNotice);
}

void AppStateServices::stopWatchingFolders()
{
    if (m_watchedFolderMonitor) {
        // Invalidated before release, because the monitor is shared and dropping this pointer need
        // not destroy it.
        m_watchedFolderMonitor->invalidate();
        m_watchedFolderMonitor.reset();
    }
}

void AppStateServices::handleWatchedFolderChanges(AppState& state, const WatchedFolderPathChanges& changes)
{
    state.applyWatchedFolderChanges(changes);
}

} // namespace vesk
