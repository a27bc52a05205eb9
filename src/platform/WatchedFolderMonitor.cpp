/*
 * Watches folder trees through inotify on a thread of its own and hands the receiver batches of
 * changed paths. Public calls leave commands under a mutex and wake the thread; run() polls for
 * commands, inotify events and mount changes, then fires the batch, rescan and rebuild timers.
 * Events gather in noteChange() and noteMove() until deliverBatch() sends them, and
 * startWatching() remakes the watch tables when the requested folders, the mounts or lost events
 * call for it. Roots the kernel will not let it watch are reported as wholes at intervals while
 * retries back off.
 */
#include "WatchedFolderMonitor.h"

#include "platform/inotify/EventFd.h"
#include "platform/inotify/InotifyInstance.h"
#include "platform/VeskMountTables.h"

#include "core/VeskPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QHash>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

// IN_CLOSE_WRITE reports a written file once its writer closes it, not at each write.
// IN_EXCL_UNLINK silences files already unlinked but still open, and IN_ONLYDIR makes the call
// fail if the path is no longer a folder.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// A missing watched folder is awaited on its nearest existing ancestor.
constexpr std::uint32_t kAwaitEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;
// The first event after a quiet spell waits this long for its companions
// (a file's creation and its first write come together).
constexpr std::chrono::milliseconds kFirstEventGrace{10};

bool isFolder(const QByteArray& path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const QString& path)
{
    struct stat info;
    const QByteArray bytes = QFile::encodeName(path);
    // stat() fails on a symbolic link whose target is gone, but lstat() still finds the link
    // itself, so a dangling link counts as existing.
    return ::stat(bytes.constData(), &info) == 0 || ::lstat(bytes.constData(), &info) == 0;
}

// A name whose bytes are not UTF-8 would decode to another file's path.
std::optional<QString> decodedName(std::string_view name)
{
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const QByteArray back = text.toUtf8();
    // Bytes that are not UTF-8 decode to U+FFFD, which encodes back differently: the single byte
    // 0xFF returns as the three bytes EF BF BD, so the sizes differ and the name is refused.
    if (back.size() != qsizetype(name.size()) || std::memcmp(back.constData(), name.data(), name.size()) != 0)
        return std::nullopt;
    return text;
}

QString childPath(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

bool isInside(const QString& path, const QString& folder)
{
    // The character after the prefix must be a slash, so "/a/bc" is not inside "/a/b". The root
    // folder is a case of its own because its slash is already part of the prefix. The index is in
    // range, since an equal path was accepted before.
    return path == folder
        || (path.startsWith(folder)
            && (folder == QLatin1String("/") || path.at(folder.size()) == QLatin1Char('/')));
}

long long readLimit(const char* file)
{
    QFile limit(QString::fromLatin1(file));
    if (!limit.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const long long value = limit.readAll().trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

} // namespace

// The state behind a monitor, shared by the monitor object and its thread. The pending commands
// are guarded by m_commandMutex and the atomics may be read from any thread; the rest belongs to
// the monitor's thread once run() has begun.
class WatchedFolderMonitorCore {
    using Limit = WatchedFolderMonitor::Limit;

public:
    WatchedFolderMonitorCore(WatchedFolderMonitor::ChangeHandler onChange,
        WatchedFolderMonitor::WatchLimitHandler onWatchLimit, WatchedFolderMonitor::Timing timing,
        WatchedFolderMonitor::ShortfallHandler onShortfall)
        : m_onChange(std::move(onChange))
        , m_onWatchLimit(std::move(onWatchLimit))
        , m_onShortfall(std::move(onShortfall))
        , m_timing(timing)
        , m_retryDelay(timing.firstRetryDelay)
    {
        // Kept open for the life of the core, because poll() signals a mount change on this
        // descriptor. If the open fails it stays -1, which poll() skips, and mount changes then go
        // unnoticed.
        m_mountInfoFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    }

    ~WatchedFolderMonitorCore()
    {
        if (m_mountInfoFd >= 0)
            ::close(m_mountInfoFd);
    }

    // ---- Any thread ----

    void post(std::optional<QStringList> paths, bool rebuild, bool invalidate, bool finish = false)
    {
        {
            std::lock_guard lock(m_commandMutex);
            // Commands merge until the thread takes them: a newer list replaces an older one,
            // while the flags add up. After update(A), update(B) and two requestRebuild() calls,
            // the thread sees list B and one rebuild.
            if (paths)
                m_pendingPaths = std::move(paths);
            m_pendingRebuild = m_pendingRebuild || rebuild;
            m_pendingInvalidate = m_pendingInvalidate || invalidate;
            m_pendingFinish = m_pendingFinish || finish;
        }
        // Signalled after the command is stored, so the thread cannot wake for it and find
        // nothing.
        m_wake.signal();
    }

    // Each counter is loaded by itself, so the fields may come from slightly different moments.
    WatchedFolderMonitor::Snapshot snapshot() const
    {
        WatchedFolderMonitor::Snapshot snapshot;
        snapshot.folderWatches = m_watchCount.load();
        snapshot.completedStarts = m_starts.load();
        snapshot.rebuilds = m_rebuilds.load();
        snapshot.watchLimitReached = m_limitReachedNow.load();
        return snapshot;
    }

    // Goes from false to true once and never back; a monitor that has ended cannot be started
    // again.
    std::atomic<bool> invalidated{false};
    std::atomic<std::thread::id> threadID;

    // ---- The monitor's thread ----

    void run()
    {
        threadID = std::this_thread::get_id();
        // The baseline that the first mount change is compared with.
        m_mounts = readMountTable();
        // The order matters: events are read before commands change what is watched, and the
        // shortfall is reported last, when the pass has settled it. The flag is checked after each
        // step because a handler called in that step may have ended monitoring.
        while (!invalidated) {
            pollOnce();
            if (invalidated)
                break;
            takeCommands();
            if (invalidated)
                break;
            runDueTimers();
            if (!invalidated)
                reportShortfall();
        }
    }

    void invalidateOnThread()
    {
        // The exchange lets the teardown run once, even when a handler invalidates the monitor
        // during a finish() that is about to do the same.
        if (invalidated.exchange(true))
            return;
        m_rebuildAt.reset();
        m_rescanAt.reset();
        m_batchAt.reset();
        m_requested.clear();
        dropAllWatches();
    }

private:
    // The first half of a rename, kept under its inotify cookie until the second half arrives or
    // the batch goes out.
    struct Move {
        QString path;
        bool isFolder = false;
    };

    void pollOnce()
    {
        pollfd fds[3] = {{m_wake.fd(), POLLIN, 0}, {m_inotify.fd(), POLLIN, 0}, {m_mountInfoFd, POLLPRI, 0}};
        int timeout = -1;
        if (const std::optional<Clock::time_point> next = nextDeadline()) {
            // Rounded up, so a deadline 0.4 ms away waits 1 ms; rounding down would give 0 and
            // make the loop spin until it is due. A deadline already past is clamped to 0, and the
            // upper bound of one day keeps the value within an int.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeout = int(std::clamp<long long>(wait, 0, 24 * 3600 * 1000));
        }
        const int ready = ::poll(fds, 3, timeout);
        // A timeout and an interrupted poll() both end here; run() goes on to the commands and
        // timers either way.
        if (ready <= 0)
            return;
        if (fds[0].revents)
            m_wake.drain();
        if (fds[1].revents & POLLIN)
            readEvents();
        if (fds[2].revents & (POLLPRI | POLLERR)) {
            // The old table is kept for the comparison that tells which mounts are new.
            const QList<VeskMountTables::Mount> before = std::exchange(m_mounts, readMountTable());
            mountTableChanged(before);
        }
    }

    // The earliest of the three timers, or nothing when none is set; pollOnce() then waits without
    // a limit.
    std::optional<Clock::time_point> nextDeadline() const
    {
        std::optional<Clock::time_point> next;
        for (const std::optional<Clock::time_point>& at : {m_batchAt, m_rebuildAt, m_rescanAt})
            if (at && (!next || *at < *next))
                next = at;
        return next;
    }

    void takeCommands()
    {
        std::optional<QStringList> paths;
        bool rebuild = false;
        bool invalidate = false;
        bool finish = false;
        {
            std::lock_guard lock(m_commandMutex);
            // The commands are taken out under the lock and carried out after it is released. A
            // handler may call update() or requestRebuild(), which lock the same mutex, and would
            // deadlock if it were still held here.
            paths = std::exchange(m_pendingPaths, std::nullopt);
            rebuild = std::exchange(m_pendingRebuild, false);
            invalidate = std::exchange(m_pendingInvalidate, false);
            finish = std::exchange(m_pendingFinish, false);
        }
        // An invalidation posted along with a finish wins: the pending batch is then dropped, not
        // delivered.
        if (finish && !invalidate) {
            // What waits for its batch's time goes now; nothing is watched
            // again after it. A folder not watched may hold anything new.
            readEvents();
            for (const QString& root : std::as_const(m_uncoveredRoots))
                noteChange(root, true);
            m_startAfterBatch = false;
            m_rebuildAfterBatch = false;
            deliverBatch();
            invalidate = true;
        }
        if (invalidate) {
            invalidateOnThread();
            return;
        }
        // update() posts lists that are normalized and sorted, so the same folders in another
        // order compare equal and keep their watches.
        if (paths && *paths != m_requested) {
            m_requested = *paths;
            startWatching();
        }
        if (rebuild)
            scheduleRebuild(m_timing.rebuildDelay);
    }

    void runDueTimers()
    {
        const Clock::time_point now = Clock::now();
        if (m_rescanAt && *m_rescanAt <= now) {
            // Set before the delivery, because deliverBatch() may lead to startWatching() or to
            // invalidation, and both clear this timer; setting it afterwards would bring it back.
            m_rescanAt = now + m_timing.uncoveredRescanInterval;
            for (const QString& root : std::as_const(m_uncoveredRoots))
                noteChange(root, true);
            deliverBatch();
            if (invalidated)
                return;
        }
        if (m_batchAt && *m_batchAt <= now)
            deliverBatch();
        if (!invalidated && m_rebuildAt && *m_rebuildAt <= now) {
            ++m_rebuilds;
            startWatching();
        }
    }

    // ---- Watches ----

    void startWatching()
    {
        // Remakes the tables while the inotify instance stays open. Adding a watch to a folder
        // that already has one returns the same descriptor, so folders still wanted lose no
        // events; descriptors found only in the old tables are removed at the end. Both timers are
        // cleared first and set again only if some root cannot be watched.
        m_rebuildAt.reset();
        m_rescanAt.reset();
        const QStringList wereUncovered = std::exchange(m_uncoveredRoots, {});
        m_limitReachedNow = false;
        // With nothing requested the inotify instance is closed as well, not kept idle.
        if (invalidated || m_requested.isEmpty()) {
            dropAllWatches();
            return;
        }
        if (!m_inotify.isOpen()) {
            const int error = m_inotify.open();
            if (error != 0) {
                // Without an instance no folder can be watched, so all requested roots count as
                // uncovered and depend on the rescans until a retry succeeds.
                m_uncoveredRoots = m_requested;
                watchLimitReached(error == EMFILE ? Limit::instances : Limit::unknown);
                return;
            }
        }
        QHash<int, QString> oldFolders = std::exchange(m_folderByWatch, {});
        QHash<int, QStringList> oldAwaited = std::exchange(m_awaitedRootsByWatch, {});
        m_awaitedAncestorByRoot.clear();
        m_watchByFolder.clear();
        bool limited = false;
        for (const QString& root : std::as_const(m_requested)) {
            // After the limit is hit the remaining roots are not tried; they go straight to the
            // uncovered ones.
            if (limited) {
                m_uncoveredRoots.append(root);
                continue;
            }
            if (isFolder(QFile::encodeName(root))) {
                // The watches made before the limit was hit stay in use. The root is still listed
                // as uncovered, since part of its tree is unwatched.
                if (!watchTree(root, true)) {
                    limited = true;
                    m_uncoveredRoots.append(root);
                }
                // A root that was awaited appeared: what came before its
                // watch is found by the receiver's scan.
                if (wasAwaited(oldAwaited, root)) {
                    noteChange(root, true);
                    scheduleBatch();
                }
            } else if (!awaitRoot(root)) {
                limited = true;
                m_uncoveredRoots.append(root);
            }
        }
        // A folder watched before and gone now (an unmounted drive's folders,
        // whose own events may come after the mount table changed) is
        // reported gone.
        bool vanished = false;
        for (auto it = oldFolders.cbegin(); it != oldFolders.cend(); ++it) {
            if (m_folderByWatch.contains(it.key()) || m_awaitedRootsByWatch.contains(it.key()))
                continue;
            m_inotify.removeWatch(it.key());
            // An old descriptor that was not taken up again does not prove the folder gone. The
            // path may have a new watch, as when another file system is mounted there, or it may
            // exist but no longer be requested. Only a path missing from disk is reported.
            if (!m_watchByFolder.contains(it.value()) && !exists(it.value())) {
                noteChange(it.value(), true);
                vanished = true;
            }
        }
        if (vanished)
            scheduleBatch();
        for (auto it = oldAwaited.cbegin(); it != oldAwaited.cend(); ++it)
            if (!m_folderByWatch.contains(it.key()) && !m_awaitedRootsByWatch.contains(it.key()))
                m_inotify.removeWatch(it.key());
        // A folder watched now that could not be watched before: what
        // changed in it meanwhile is found by the receiver's scan.
        for (const QString& root : wereUncovered) {
            if (m_requested.contains(root) && !m_uncoveredRoots.contains(root)) {
                noteChange(root, true);
                // Keeps the root in the reported shortfall until the batch that covers it has gone
                // out, although it is watched again already.
                m_wholeReportsOwed.insert(root);
                scheduleBatch();
            }
        }
        // Counts watched folders only; watches on the ancestors of missing roots are left out.
        m_watchCount = m_folderByWatch.size();
        ++m_starts;
        // A start that covers each root resets the back-off, so a later shortage begins again with
        // the shortest delay.
        if (limited)
            watchLimitReached(Limit::watches);
        else
            m_retryDelay = m_timing.firstRetryDelay;
    }

    // Sets up both fallbacks: the rescan reports uncovered roots at a steady interval, and the
    // rebuild tries to watch them again.
    void watchLimitReached(Limit limit)
    {
        m_limitReachedNow = true;
        m_rescanAt = Clock::now() + m_timing.uncoveredRescanInterval;
        scheduleRebuild(m_retryDelay);
        // The delay doubles up to the longest one: with a first delay of 10 s and a longest of 60
        // s, the retries come after 10, 20, 40, 60 and then 60 s again.
        m_retryDelay = std::min(m_retryDelay * 2, m_timing.longestRetryDelay);
        if (!m_didReportLimit && m_onWatchLimit) {
            // The limit handler is called once in the monitor's life, however often the limit is
            // met; later changes reach the receiver through the shortfall handler.
            m_didReportLimit = true;
            const long long allowed = limit == Limit::watches ? WatchedFolderMonitor::allowedWatches()
                : limit == Limit::instances                  ? WatchedFolderMonitor::allowedInstances()
                                                             : -1;
            m_onWatchLimit(limit, allowed);
        }
    }

    // Tells the receiver which watched folders it cannot vouch for, when
    // that changed.
    void reportShortfall()
    {
        // Built in the order of m_requested, so an unchanged shortfall compares equal and is not
        // reported again. An empty list tells the receiver that the earlier shortfall is over.
        QStringList folders;
        for (const QString& root : std::as_const(m_requested)) {
            if (m_uncoveredRoots.contains(root) || m_wholeReportsOwed.contains(root))
                folders.append(root);
        }
        if (folders == m_reportedShortfall)
            return;
        m_reportedShortfall = folders;
        if (m_onShortfall)
            m_onShortfall(folders);
    }

    // Watches `top` and every folder below it, each before its entries are
    // listed, so nothing made meanwhile goes unseen. False when the watch
    // limit was reached.
    bool watchTree(const QString& top, bool isRoot)
    {
        // An explicit stack takes the place of recursion, so a deep tree cannot exhaust the
        // thread's stack. Each entry holds the path twice: the bytes for system calls and the
        // decoded text for the tables.
        std::vector<std::pair<std::string, QString>> pending;
        pending.emplace_back(QFile::encodeName(top).toStdString(), top);
        bool first = true;
        while (!pending.empty()) {
            auto [bytes, folder] = std::move(pending.back());
            pending.pop_back();
            // Only a watched root may itself be a symbolic link. Links below it are not followed,
            // so a link to a parent folder cannot make the walk endless or lead it out of the
            // tree.
            const bool followLink = first && isRoot;
            first = false;
            const int watch = m_inotify.addWatch(bytes.c_str(), kFolderEvents | (followLink ? 0 : IN_DONT_FOLLOW));
            if (watch == -ENOSPC)
                return false;
            // Other failures, such as a folder deleted meanwhile or one without permission, skip
            // that folder and what lies below it, and the walk goes on.
            if (watch < 0)
                continue;
            m_folderByWatch.insert(watch, folder);
            m_watchByFolder.insert(folder, watch);
            const int fd = ::open(bytes.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
            // The watch already made stays: changes in the folder are still seen even if its
            // entries cannot be listed.
            if (fd < 0)
                continue;
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                bool childIsFolder = entry->d_type == DT_DIR;
                // Some file systems do not fill in the entry type, so it is looked up, without
                // following a link.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info;
                    childIsFolder = ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
                }
                if (!childIsFolder)
                    continue;
                const std::optional<QString> decoded = decodedName(name);
                if (!decoded)
                    continue;
                std::string childBytes = bytes == "/" ? "/" + std::string(name) : bytes + '/' + name;
                pending.emplace_back(std::move(childBytes), childPath(folder, *decoded));
            }
            ::closedir(dir);
        }
        return true;
    }

    static bool wasAwaited(const QHash<int, QStringList>& awaited, const QString& root)
    {
        for (const QStringList& roots : awaited) {
            if (roots.contains(root))
                return true;
        }
        return false;
    }

    static std::optional<QString> nearestExistingAncestor(const QString& root)
    {
        // Climbs until a folder exists: for "/media/u/disk/Music" with only "/media" present, it
        // passes "/media/u/disk" and "/media/u" and returns "/media". A parent equal to the path
        // itself, or empty, ends the climb with nothing.
        QString ancestor = VeskPaths::parentFolderPath(root);
        while (!isFolder(QFile::encodeName(ancestor))) {
            const QString parent = VeskPaths::parentFolderPath(ancestor);
            if (parent == ancestor || parent.isEmpty())
                return std::nullopt;
            ancestor = parent;
        }
        return ancestor;
    }

    bool awaitRoot(const QString& root)
    {
        const std::optional<QString> ancestor = nearestExistingAncestor(root);
        // False is kept for the watch limit, since the caller answers it by falling back to
        // rescans; a missing ancestor is not that case.
        if (!ancestor)
            return true;
        // The ancestor may already be watched as a folder inside another root. The call then
        // returns that same descriptor, and IN_MASK_ADD in kAwaitEvents adds to its events;
        // without it the mask would be replaced and deletions and writes there would no longer be
        // reported.
        const int watch = m_inotify.addWatch(QFile::encodeName(*ancestor).constData(), kAwaitEvents);
        if (watch == -ENOSPC)
            return false;
        if (watch >= 0) {
            // Several missing roots may share an ancestor, and so one descriptor.
            m_awaitedRootsByWatch[watch].append(root);
            m_awaitedAncestorByRoot.insert(root, *ancestor);
            // A folder on the way may have been made between the look and
            // the watch; look again now that the watch is in place.
            noteAwaitedRootProgress(root);
        }
        return true;
    }

    // An awaited root that exists now is reported and watched; one whose
    // nearest existing ancestor moved closer (`mkdir -p` makes the folders
    // on the way one by one) is awaited there instead.
    void noteAwaitedRootProgress(const QString& root)
    {
        // With "/media/u/disk" awaited on "/media", making "/media/u" moves the nearest ancestor
        // to "/media/u" and calls for a new start. An unrelated new entry in "/media" leaves the
        // ancestor as it was, and nothing happens.
        if (isFolder(QFile::encodeName(root))) {
            noteChange(root, true);
        } else if (nearestExistingAncestor(root) == m_awaitedAncestorByRoot.value(root)) {
            return;
        }
        // Only a flag is set, because the callers are startWatching() itself and a loop over
        // m_awaitedRootsByWatch, the table a new start would replace under it.
        m_startAfterBatch = true;
        scheduleBatch();
    }

    // A watch follows the folder itself, not its path, so after a rename the descriptors stay good
    // and only the stored paths change. Moving "/m/a" to "/m/b" turns "/m/a/x" into "/m/b" plus
    // "/x".
    void renameWatches(const QString& from, const QString& to)
    {
        for (auto it = m_folderByWatch.begin(); it != m_folderByWatch.end(); ++it) {
            if (!isInside(it.value(), from))
                continue;
            m_watchByFolder.remove(it.value());
            it.value() = to + it.value().mid(from.size());
            m_watchByFolder.insert(it.value(), it.key());
        }
    }

    // For a folder moved out of the tree: its watches would go on reporting changes under paths
    // where it no longer is.
    void dropWatchesInside(const QString& folder)
    {
        for (auto it = m_folderByWatch.begin(); it != m_folderByWatch.end();) {
            if (isInside(it.value(), folder)) {
                m_inotify.removeWatch(it.key());
                m_watchByFolder.remove(it.value());
                it = m_folderByWatch.erase(it);
            } else {
                ++it;
            }
        }
        m_watchCount = m_folderByWatch.size();
    }

    void forgetWatch(int watch)
    {
        const auto found = m_folderByWatch.constFind(watch);
        if (found != m_folderByWatch.cend()) {
            // The path may already belong to a newer watch. If it now maps to watch 9, the end of
            // watch 5 must leave that entry in place.
            if (m_watchByFolder.value(found.value(), -1) == watch)
                m_watchByFolder.remove(found.value());
            m_folderByWatch.erase(found);
        }
        m_awaitedRootsByWatch.remove(watch);
        m_watchCount = m_folderByWatch.size();
    }

    void dropAllWatches()
    {
        // Closing the instance ends its watches in the kernel, so the tables need only be emptied.
        m_inotify.close();
        m_folderByWatch.clear();
        m_watchByFolder.clear();
        m_awaitedRootsByWatch.clear();
        m_awaitedAncestorByRoot.clear();
        m_moves.clear();
        m_watchCount = 0;
    }

    // Replaces any time set before, so repeated requests become one rebuild: with a delay of 2 s,
    // requests at 0 s and 1.5 s lead to a single rebuild at 3.5 s.
    void scheduleRebuild(std::chrono::milliseconds delay) { m_rebuildAt = Clock::now() + delay; }

    // ---- Events ----

    void readEvents()
    {
        if (m_inotify.readEvents([this](const InotifyEvent& event) { handleEvent(event); }))
            scheduleBatch();
    }

    void scheduleBatch()
    {
        // Later events join the batch without moving its time, so a steady stream cannot hold it
        // back. With a batch latency of 300 ms, an event 50 ms after the last delivery waits 250
        // ms more, while one 5 s after it waits only the 10 ms grace.
        if (!m_batchAt)
            m_batchAt = std::max(Clock::now() + kFirstEventGrace, m_lastDelivery + m_timing.batchLatency);
    }

    void handleEvent(const InotifyEvent& event)
    {
        // Checked first, because an overflow belongs to no watch and the lookups below would drop
        // it. New folders may have been among the lost events, so the watches are rebuilt after
        // the batch.
        if (event.mask & IN_Q_OVERFLOW) {
            m_broad = true;
            m_rebuildAfterBatch = true;
            for (const QString& root : std::as_const(m_requested))
                m_wholeReportsOwed.insert(root);
            return;
        }
        // Does not return, because the same descriptor may also stand for a watched folder whose
        // own change must be noted below.
        if (const auto awaited = m_awaitedRootsByWatch.constFind(event.watch);
            awaited != m_awaitedRootsByWatch.cend()) {
            for (const QString& root : awaited.value())
                noteAwaitedRootProgress(root);
        }
        const auto found = m_folderByWatch.constFind(event.watch);
        // Events still queued for a watch that was already dropped end here.
        if (found == m_folderByWatch.cend())
            return;
        const QString folder = found.value();
        // The kernel has removed this watch, so its table entries must go too.
        if (event.mask & IN_IGNORED) {
            forgetWatch(event.watch);
            return;
        }
        if (event.mask & IN_UNMOUNT) {
            noteChange(folder, true);
            m_rebuildAfterBatch = true;
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // The parent's watch reports a subfolder that is deleted or moved. A root may have no
            // watched parent, so it is reported from its own event.
            if (m_requested.contains(folder)) {
                noteChange(folder, true);
                m_rebuildAfterBatch = true;
            }
            return;
        }
        if (event.name.empty())
            return;
        const std::optional<QString> name = decodedName(event.name);
        if (!name)
            return;
        const QString path = childPath(folder, *name);
        const bool eventIsFolder = event.mask & IN_ISDIR;
        if (event.mask & IN_MOVED_FROM) {
            // Held back until the other half arrives with the same cookie. If none has come when
            // the batch is delivered, the item is taken to have left the watched folders.
            m_moves.insert(event.cookie, Move{path, eventIsFolder});
            return;
        }
        if (event.mask & IN_MOVED_TO) {
            if (const auto move = m_moves.constFind(event.cookie); move != m_moves.cend()) {
                noteChange(move->path, move->isFolder);
                // Done before the check for an existing watch below: a folder moved within the
                // tree then already has its watches under the new path and is not walked again. A
                // folder that came from outside has none and is walked.
                if (move->isFolder)
                    renameWatches(move->path, path);
                noteMove(move->path, path);
                m_moves.erase(move);
            }
            if (eventIsFolder && !m_watchByFolder.contains(path))
                watchNewFolder(path);
            noteChange(path, eventIsFolder);
            return;
        }
        // Files made in the new folder before its watch was in place have no events of their own.
        // The change noted below is marked as affecting descendants, so the receiver knows to look
        // inside.
        if (eventIsFolder && (event.mask & IN_CREATE))
            watchNewFolder(path);
        noteChange(path, eventIsFolder);
    }

    void watchNewFolder(const QString& path)
    {
        // Only the first failure after a start counts. Otherwise each further new folder would
        // push the retry back and double its delay.
        if (!watchTree(path, false) && !m_limitReachedNow) {
            const QString root = rootOf(path);
            if (!root.isEmpty() && !m_uncoveredRoots.contains(root))
                m_uncoveredRoots.append(root);
            watchLimitReached(Limit::watches);
        }
        m_watchCount = m_folderByWatch.size();
    }

    QString rootOf(const QString& path) const
    {
        // When one root lies inside another the outer one is found first, since the list is sorted
        // and a prefix sorts before the longer path.
        for (const QString& root : m_requested)
            if (isInside(path, root))
                return root;
        return QString();
    }

    // Both halves of a move inside the watched folders. A path moved on
    // again keeps where it first came from; one moved back where it came
    // from was not moved at all.
    void noteMove(const QString& from, const QString& to)
    {
        // After moves from a to b and from b to c, c is recorded as coming from a. A further move
        // from c to a leaves no origin, while m_orderedMoves still lists each step.
        QString origin = m_movedFrom.take(from);
        if (origin.isEmpty())
            origin = from;
        // What stood at `to` before was moved over: it no longer came from
        // anywhere.
        m_movedFrom.remove(to);
        if (origin != to)
            m_movedFrom.insert(to, origin);
        m_orderedMoves.append(WatchedFolderMove{from, to});
    }

    void noteChange(const QString& path, bool mayAffectDescendants)
    {
        // A new path starts as false, and once some event has set the flag a later one cannot
        // clear it.
        bool& entry = m_batch[path];
        entry = entry || mayAffectDescendants;
    }

    // A file system mounted over a watched folder's folder is not seen by
    // the watches made before, nor is its arrival an event of theirs: the
    // watches are made anew, and each folder a mount made since `before`
    // brings files into is reported as a whole, so that it is read.
    void mountTableChanged(const QList<VeskMountTables::Mount>& before)
    {
        if (m_requested.isEmpty())
            return;
        // Events already queued belong to the watches as they were.
        readEvents();
        startWatching();
        const QStringList mounted = foldersMountedSince(before);
        for (const QString& folder : mounted)
            noteChange(folder, true);
        if (!mounted.isEmpty())
            scheduleBatch();
    }

    // The folders a mount made since `before` brings files into, spelled as
    // the watched folders are: one reached through a symbolic link is
    // mounted on, and listed in the mount table under, the path the link
    // leads to.
    QStringList foldersMountedSince(const QList<VeskMountTables::Mount>& before) const
    {
        QStringList resolved;
        resolved.reserve(m_requested.size());
        for (const QString& root : m_requested) {
            const QString target = QFileInfo(root).canonicalFilePath();
            // A root that does not exist has no canonical path and keeps its own spelling, so that
            // resolved and m_requested still match index by index.
            resolved.append(target.isEmpty() ? root : target);
        }
        const QStringList mounted = VeskMountTables::foldersMountedBetween(before, m_mounts, resolved);
        QStringList folders;
        for (qsizetype index = 0; index < m_requested.size(); ++index) {
            const QString& from = resolved[index];
            for (const QString& folder : mounted) {
                if (!isInside(folder, from))
                    continue;
                // For a root "/home/u/Music" that links to "/mnt/real", a mount on "/mnt/real/usb"
                // leaves "usb" and is reported as "/home/u/Music/usb". A mount on "/mnt/real"
                // itself leaves nothing and is reported as the root.
                const QString rest = from == QLatin1String("/") ? folder.mid(1) : folder.mid(from.size() + 1);
                folders.append(rest.isEmpty() ? m_requested[index] : childPath(m_requested[index], rest));
            }
        }
        return folders;
    }

    void deliverBatch()
    {
        // The batch's time is cleared first; an event that arrives later sets a new one.
        m_batchAt.reset();
        // A folder moved out of the tree: its watches go with it.
        for (auto it = m_moves.cbegin(); it != m_moves.cend(); ++it) {
            noteChange(it->path, it->isFolder);
            if (it->isFolder)
                dropWatchesInside(it->path);
        }
        m_moves.clear();

        WatchedFolderPathChanges changes;
        // After an overflow the single paths are incomplete, so each root is reported as a whole
        // instead.
        if (m_broad) {
            for (const QString& root : std::as_const(m_requested))
                changes.append(WatchedFolderPathChange{root, false, true});
        } else {
            QStringList paths = m_batch.keys();
            // The hash has no order; sorting puts a folder before what lies inside it.
            std::sort(paths.begin(), paths.end());
            changes.reserve(paths.size());
            for (const QString& path : std::as_const(paths))
                changes.append(WatchedFolderPathChange{path, false, m_batch.value(path), m_movedFrom.value(path)});
        }
        // Renames seen before events were lost still tell where those files
        // went; the broad change then finds the rest.
        changes.moves = std::exchange(m_orderedMoves, {});
        for (WatchedFolderPathChange& change : changes) {
            // Existence is looked up at delivery, not taken from the events: a file made and
            // deleted within one batch is a single change that no longer exists. Such a path also
            // loses its origin, as nothing stands there that could have been moved.
            change.exists = exists(change.path);
            if (!change.exists)
                change.movedFrom.clear();
        }
        // The flags are copied and the batch emptied before the handler runs, so the next batch
        // starts clean whatever the handler does.
        const bool rebuild = m_rebuildAfterBatch;
        const bool startNow = m_startAfterBatch;
        m_batch.clear();
        m_movedFrom.clear();
        m_broad = false;
        m_rebuildAfterBatch = false;
        m_startAfterBatch = false;
        // Taken before the handler is called, so the time it needs counts towards the latency:
        // with a latency of 300 ms and a handler that takes 500 ms, the next event waits only the
        // grace.
        m_lastDelivery = Clock::now();

        if (!changes.isEmpty() && m_onChange)
            m_onChange(changes);
        // Each folder owed a report as a whole was in the batch.
        m_wholeReportsOwed.clear();
        // The handler may have ended monitoring; then nothing follows.
        if (invalidated)
            return;
        // A new start makes a scheduled rebuild needless, since it remakes the same watches at
        // once.
        if (startNow)
            startWatching();
        else if (rebuild)
            scheduleRebuild(m_timing.rebuildDelay);
    }

    // The mount table as it is now, read whole from the start, which also
    // clears its change notice. Empty when it cannot be read.
    QList<VeskMountTables::Mount> readMountTable()
    {
        if (m_mountInfoFd < 0)
            return {};
        QByteArray table;
        char buffer[16384];
        ::lseek(m_mountInfoFd, 0, SEEK_SET);
        for (;;) {
            const ssize_t count = ::read(m_mountInfoFd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            // A table above the size cap is treated like one that cannot be read, which bounds the
            // memory used here.
            if (table.size() + count > VeskMountTables::kMaxTableBytes)
                return {};
            table.append(buffer, qsizetype(count));
        }
        return VeskMountTables::parseMountTable(table);
    }

    WatchedFolderMonitor::ChangeHandler m_onChange;
    WatchedFolderMonitor::WatchLimitHandler m_onWatchLimit;
    WatchedFolderMonitor::ShortfallHandler m_onShortfall;
    WatchedFolderMonitor::Timing m_timing;

    std::mutex m_commandMutex;
    // Unset means that no new list was posted; an empty list is a request to stop watching.
    std::optional<QStringList> m_pendingPaths;
    bool m_pendingRebuild = false;
    bool m_pendingInvalidate = false;
    bool m_pendingFinish = false;

    EventFd m_wake;
    InotifyInstance m_inotify;
    int m_mountInfoFd = -1;
    // The mount table as last read.
    QList<VeskMountTables::Mount> m_mounts;

    QStringList m_requested;
    // This table and m_watchByFolder mirror each other, so a change to one needs the matching
    // change in the other.
    QHash<int, QString> m_folderByWatch;
    QHash<QString, int> m_watchByFolder;
    QHash<int, QStringList> m_awaitedRootsByWatch;
    // The folder each awaited root is awaited on.
    QHash<QString, QString> m_awaitedAncestorByRoot;

    // Each changed path of the batch, with whether what lies below it may have changed too.
    QHash<QString, bool> m_batch;
    // The moved-to paths of the batch, each with the path it was moved from.
    QHash<QString, QString> m_movedFrom;
    // The batch's renames, both halves seen, in the order made.
    QList<WatchedFolderMove> m_orderedMoves;
    QHash<std::uint32_t, Move> m_moves;
    // Set when events were lost; the batch then names the roots, not single paths.
    bool m_broad = false;
    bool m_rebuildAfterBatch = false;
    bool m_startAfterBatch = false;
    std::optional<Clock::time_point> m_batchAt;
    Clock::time_point m_lastDelivery{};

    std::optional<Clock::time_point> m_rebuildAt;
    std::optional<Clock::time_point> m_rescanAt;
    QStringList m_uncoveredRoots;
    // Roots whose events were lost, or that are watched again after they
    // could not be, until the batch that reports them as wholes is out.
    QSet<QString> m_wholeReportsOwed;
    // What the receiver was last told it cannot vouch for.
    QStringList m_reportedShortfall;
    std::chrono::milliseconds m_retryDelay;
    bool m_didReportLimit = false;

    std::atomic<long long> m_watchCount{0};
    std::atomic<long long> m_starts{0};
    std::atomic<long long> m_rebuilds{0};
    std::atomic<bool> m_limitReachedNow{false};
};

WatchedFolderMonitor::WatchedFolderMonitor(const QStringList& paths, ChangeHandler onChange,
    WatchLimitHandler onWatchLimit, Timing timing, ShortfallHandler onShortfall)
    : m_core(std::make_shared<WatchedFolderMonitorCore>(
          std::move(onChange), std::move(onWatchLimit), timing, std::move(onShortfall)))
{
    // Posted before the thread starts, so its first poll() returns at once and sets up the
    // watches.
    update(paths);
    // The thread holds its own reference to the core, which therefore outlives a monitor destroyed
    // from its own handler.
    m_thread = std::thread([core = m_core] { core->run(); });
}

WatchedFolderMonitor::~WatchedFolderMonitor()
{
    // Called from another thread this has already joined, so the code below matters only when the
    // monitor's own thread is the caller.
    invalidate();
    if (m_thread.joinable()) {
        // Destroyed from its own handler: the thread keeps the core alive
        // and ends as soon as the handler returns.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void WatchedFolderMonitor::update(const QStringList& paths)
{
    if (!m_core->invalidated)
        m_core->post(normalizedPaths(paths), false, false);
}

void WatchedFolderMonitor::requestRebuild()
{
    if (!m_core->invalidated)
        m_core->post(std::nullopt, true, false);
}

void WatchedFolderMonitor::invalidate()
{
    // A handler runs on the monitor's thread, which cannot join itself. The core is shut down
    // directly and run() ends once the handler returns.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        m_core->invalidateOnThread();
        return;
    }
    // Waits for a handler that is still running, so none is called after this returns. The caller
    // must not hold a lock that a handler needs.
    m_core->post(std::nullopt, false, true);
    if (m_thread.joinable())
        m_thread.join();
}

void WatchedFolderMonitor::finish()
{
    if (m_core->invalidated)
        return;
    // Unlike invalidate(), this delivers what is still pending before the thread ends. It joins
    // that thread, so it must be called from another one.
    m_core->post(std::nullopt, false, false, true);
    if (m_thread.joinable())
        m_thread.join();
}

WatchedFolderMonitor::Snapshot WatchedFolderMonitor::snapshot() const
{
    return m_core->snapshot();
}

QStringList WatchedFolderMonitor::normalizedPaths(const QStringList& paths)
{
    // Empty paths and duplicates are dropped, and relative paths are resolved against the current
    // folder at the time of the call. With "/w" as current folder, "b", "/w/a" and "b" become
    // "/w/a" and "/w/b".
    QSet<QString> seen;
    QStringList result;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QString standardized =
            VeskPaths::standardizedPath(QUrl::fromLocalFile(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)));
        if (standardized.isEmpty() || seen.contains(standardized))
            continue;
        seen.insert(standardized);
        result.append(standardized);
    }
    std::sort(result.begin(), result.end());
    return result;
}

QString WatchedFolderMonitor::watchLimitMessage(Limit limit, long long allowed)
{
    switch (limit) {
    case Limit::watches:
        return QStringLiteral("Some watched folders cannot be watched for changes: the system allows %1 folder "
                              "watches (fs.inotify.max_user_watches). Vesk rescans them every minute.")
            .arg(allowed);
    case Limit::instances:
        return QStringLiteral("The watched folders cannot be watched for changes: the system allows %1 inotify "
                              "instances per user (fs.inotify.max_user_instances), and all are in use. Vesk "
                              "rescans the folders every minute.")
            .arg(allowed);
    // An unknown cause has no number to show, so it gets the general text below.
    case Limit::unknown:
        break;
    }
    return QStringLiteral("The watched folders cannot be watched for changes: the system could not start watching "
                          "them. Vesk rescans the folders every minute.");
}

long long WatchedFolderMonitor::allowedWatches()
{
    // The per-namespace limit; in the initial namespace it is the sysctl.
    const long long perNamespace = readLimit("/proc/sys/user/max_inotify_watches");
    // The answer is -1 when neither file can be read as a number.
    return perNamespace >= 0 ? perNamespace : readLimit("/proc/sys/fs/inotify/max_user_watches");
}

long long WatchedFolderMonitor::allowedInstances()
{
    const long long perNamespace = readLimit("/proc/sys/user/max_inotify_instances");
    return perNamespace >= 0 ? perNamespace : readLimit("/proc/sys/fs/inotify/max_user_instances");
}

} // namespace vesk
