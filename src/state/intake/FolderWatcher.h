#pragma once

#include "state/intake/WatchedFolderPathChange.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

class WatchedFolders;

// What the watched folders ask of the system that watches them. Each call
// comes on the main thread; the owner decides when (and in which order, at
// termination).
class FolderWatcher {
public:
    using ChangeHandler = std::function<void(const WatchedFolderPathChanges&)>;
    using NoticeHandler = std::function<void(const QString&)>;
    // The watched folders whose changes the watcher may have missed (see
    // WatchedFolderMonitor::ShortfallHandler); empty when it missed nothing.
    using ShortfallHandler = std::function<void(const QStringList& folders)>;

    virtual ~FolderWatcher() = default;

    // Starts watching `paths`; `onChange` may be called from any thread.
    virtual void startWatchingFolders(const QStringList& paths, ChangeHandler onChange) = 0;
    // Gives the watcher a new list of folders; the same list changes nothing.
    virtual void updateWatchedFolders(const QStringList& paths) = 0;
    // Where a notice about watching goes (the watch limit), from any thread;
    // set before watching starts.
    virtual void setWatchedFolderNoticeHandler(NoticeHandler onNotice) = 0;
    // Where the watcher tells, from any thread, which watched folders it may
    // have missed changes in; set before watching starts.
    virtual void setWatchedFolderShortfallHandler(ShortfallHandler onShortfall) = 0;
    // Reports what was seen and not yet reported; no `onChange` call
    // follows once this returns.
    virtual void stopWatchingFolders() = 0;
    // A non-empty list of changes under the watched folders, on the main
    // thread, for `folders` to apply.
    virtual void handleWatchedFolderChanges(WatchedFolders& folders, const WatchedFolderPathChanges& changes) = 0;
};

} // namespace vesk
