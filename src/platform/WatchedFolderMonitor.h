#pragma once

#include "platform/WatchedFolderPathChange.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vesk {

class WatchedFolderMonitorCore;

// The monitor's delays; tests shorten them.
struct WatchedFolderMonitorTiming {
    std::chrono::milliseconds batchLatency{350};
    std::chrono::milliseconds rebuildDelay{5000};
    std::chrono::milliseconds uncoveredRescanInterval{60000};
    std::chrono::milliseconds firstRetryDelay{5000};
    std::chrono::milliseconds longestRetryDelay{600000};
};

// Watches a set of folders and everything below them and reports what
// changed there, as de-duplicated lists of paths sorted by plain string
// comparison, each with whether it exists when the list is made and whether
// it may stand for more than one file (a folder, or a path whose kind is
// unknown).
//
// Built on inotify with one watch per folder, added while the tree is
// walked; symbolic links below a watched folder are not followed. One
// thread of its own does all the work: it reads the events, coalesces them
// into one list per 0.35 s (the first event after a quiet spell goes out
// at once), watches folders that appear before reporting them, pairs the
// two halves of a move, and rebuilds its watches 5 s after events were lost
// or a watched folder itself changed. A mount-table change rebuilds at once
// and reports, as a whole, each folder a mount made since brings files into
// (a drive mounted inside a watched folder, or one holding it), so that what
// it holds is read.
// When the system's watch limit is reached, the watches made are kept, the
// folders left uncovered are reported every minute and watching is retried
// with a growing delay; so, when no inotify instance can be had, are all the
// folders. A folder watched again after that is reported as a whole.
//
// Changes made by other machines on network shares are not seen: the
// kernel reports only what happens on this machine.
class WatchedFolderMonitor {
public:
    using ChangeHandler = std::function<void(const WatchedFolderPathChanges&)>;
    // The system's limit that kept folders from being watched: the folder
    // watches per user (inotify_add_watch answered ENOSPC), the inotify
    // instances per user (inotify_init answered EMFILE), or none known (any
    // other failure to get an instance).
    enum class Limit { watches, instances, unknown };
    // Called once per monitor, on the monitor's thread, with the limit
    // reached and how many the system allows (-1 when not known).
    using WatchLimitHandler = std::function<void(Limit limit, long long allowed)>;
    // Called on the monitor's thread whenever the list changes of the
    // watched folders whose changes it may have missed: those it cannot
    // watch, and those whose events were lost, each until it has been
    // reported as a whole while watched again. Empty: it has missed nothing.
    using ShortfallHandler = std::function<void(const QStringList& folders)>;

    using Timing = WatchedFolderMonitorTiming;

    // What the monitor holds now; for tests and measurements.
    struct Snapshot {
        long long folderWatches = 0;
        long long completedStarts = 0;
        long long rebuilds = 0;
        bool watchLimitReached = false;
    };

    // Starts the monitor's thread and hands it `paths` (see update).
    // `onChange` receives only non-empty lists, on the monitor's thread, never
    // after invalidation; it must not block for long, as events wait behind it.
    WatchedFolderMonitor(const QStringList& paths, ChangeHandler onChange, WatchLimitHandler onWatchLimit = {},
        Timing timing = Timing(), ShortfallHandler onShortfall = {});
    // Invalidates first.
    ~WatchedFolderMonitor();
    WatchedFolderMonitor(const WatchedFolderMonitor&) = delete;
    WatchedFolderMonitor& operator=(const WatchedFolderMonitor&) = delete;

    // Replaces the watched folders; returns at once. The paths are
    // standardized, empty ones dropped, duplicates removed and the rest
    // sorted; the same list as before changes nothing, an empty one stops
    // watching.
    void update(const QStringList& paths);
    // Rebuilds the watches after the rebuild delay, as after lost events; a
    // later request postpones it.
    void requestRebuild();
    // Ends monitoring for good. From `onChange` it tears down at once;
    // elsewhere it waits until the monitor's thread has stopped. A second call
    // does nothing.
    void invalidate();
    // Hands over what was seen and not yet reported (what still waits in the
    // kernel included, and each folder it could not watch, as a whole)
    // through `onChange`, on the monitor's thread, at once rather than at
    // the batch's time, and then ends monitoring as invalidate does: a
    // program that ends loses no change it was told of. Not from `onChange`.
    void finish();

    Snapshot snapshot() const;

    static QStringList normalizedPaths(const QStringList& paths);
    // What the user is told when `limit` keeps folders from being watched.
    static QString watchLimitMessage(Limit limit, long long allowed);
    // The number of folder watches this user may hold.
    static long long allowedWatches();
    // The number of inotify instances this user may hold.
    static long long allowedInstances();

private:
    std::shared_ptr<WatchedFolderMonitorCore> m_core;
    std::thread m_thread;
};

} // namespace vesk
