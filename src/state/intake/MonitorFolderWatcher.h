#pragma once

#include "state/intake/FolderWatcher.h"

#include <memory>

namespace vesk {

class WatchedFolderMonitor;

// The folder watcher the program runs: one watched-folder monitor at a
// time, whose changes are applied as they come.
class MonitorFolderWatcher final : public FolderWatcher {
public:
    ~MonitorFolderWatcher() override;

    void startWatchingFolders(const QStringList& paths, ChangeHandler onChange) override;
    void updateWatchedFolders(const QStringList& paths) override;
    void setWatchedFolderNoticeHandler(NoticeHandler onNotice) override;
    void setWatchedFolderShortfallHandler(ShortfallHandler onShortfall) override;
    void stopWatchingFolders() override;
    void handleWatchedFolderChanges(WatchedFolders& folders, const WatchedFolderPathChanges& changes) override;

private:
    std::shared_ptr<WatchedFolderMonitor> m_monitor;
    NoticeHandler m_notice;
    ShortfallHandler m_shortfall;
};

} // namespace vesk
