/*
 * Owns at most one monitor and forwards to it. The notice and shortfall handlers are handed over
 * when a monitor is created, so they must be set before startWatchingFolders(); setting them later
 * affects only the next monitor.
 */
#include "state/intake/MonitorFolderWatcher.h"

#include "state/intake/WatchedFolders.h"

#include "platform/WatchedFolderMonitor.h"

namespace vesk {

MonitorFolderWatcher::~MonitorFolderWatcher() = default;

void MonitorFolderWatcher::startWatchingFolders(const QStringList& paths, ChangeHandler onChange)
{
    // The old monitor is finished first, so its pending changes go out before the new one exists.
    stopWatchingFolders();
    // Holds its own copy of the handler and no pointer to this watcher; an unset handler is
    // skipped.
    auto onWatchLimit = [notice = m_notice](WatchedFolderMonitor::Limit limit, long long allowed) {
        if (notice)
            notice(WatchedFolderMonitor::watchLimitMessage(limit, allowed));
    };
    m_monitor = std::make_shared<WatchedFolderMonitor>(
        paths, std::move(onChange), onWatchLimit, WatchedFolderMonitor::Timing(), m_shortfall);
}

void MonitorFolderWatcher::updateWatchedFolders(const QStringList& paths)
{
    // Without a running monitor the new paths are dropped, not kept for a later start.
    if (m_monitor)
        m_monitor->update(paths);
}

void MonitorFolderWatcher::setWatchedFolderNoticeHandler(NoticeHandler onNotice)
{
    m_notice = std::move(onNotice);
}

void MonitorFolderWatcher::setWatchedFolderShortfallHandler(ShortfallHandler onShortfall)
{
    m_shortfall = std::move(onShortfall);
}

void MonitorFolderWatcher::stopWatchingFolders()
{
    if (m_monitor) {
        // What the monitor saw and has not reported yet still goes out: at a
        // quit it is written down for the next start.
        m_monitor->finish();
        m_monitor.reset();
    }
}

void MonitorFolderWatcher::handleWatchedFolderChanges(WatchedFolders& folders, const WatchedFolderPathChanges& changes)
{
    folders.applyWatchedFolderChanges(changes);
}

} // namespace vesk
