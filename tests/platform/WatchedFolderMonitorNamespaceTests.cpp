// Cases that need a private user (and mount) namespace: a small watch limit
// and a file system unmounted and mounted again (see NamespaceChild.h).

#include "platform/WatchedFolderMonitor.h"

#include "support/NamespaceChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// Checks how the folder monitor behaves when inotify runs short and when a file system comes and
// goes, which needs kernel settings and mounts private to the test. Each outer test does nothing
// but start its child test inside a namespace, and the child does the work there and skips itself
// elsewhere. The child tests share this collector: the monitor's handler files each change under
// its path, and the test polls the result until a condition holds or time runs out. It must
// outlive the monitor, whose handler keeps a pointer to it.
struct Collected {
    std::mutex mutex;
    // A later report replaces an earlier one of the same path, so a folder reported present and
    // then gone ends with exists == false.
    QHash<QString, WatchedFolderPathChange> latest;
    WatchedFolderMonitor::ChangeHandler handler()
    {
        return [this](const WatchedFolderPathChanges& changes) {
            std::lock_guard lock(mutex);
            for (const WatchedFolderPathChange& change : changes)
                latest.insert(change.path, change);
        };
    }
    // The condition runs with the mutex held, so it must read the map it is given and not lock
    // this mutex again.
    bool waitFor(const std::function<bool(const QHash<QString, WatchedFolderPathChange>&)>& done,
        std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (done(latest))
                    return true;
            }
            // The sleep is outside the locked block, so the handler can add changes between two
            // looks.
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        latest.clear();
    }
};

TEST(WatchedFolderMonitorNamespace, WatchLimitIsReportedOnceAndUncoveredFoldersAreRescanned)
{
    if (!test::inNamespaceChild())
        test::runInNamespace({QStringLiteral("-Ur")}, QStringLiteral("WatchedFolderMonitorNamespaceChild.WatchLimit"));
}

TEST(WatchedFolderMonitorNamespaceChild, WatchLimit)
{
    if (!test::inNamespaceChild())
        GTEST_SKIP() << "runs inside a user namespace only";
    // This limit belongs to the user namespace, so lowering it here leaves the rest of the system
    // as it was.
    QFile limit(QStringLiteral("/proc/sys/user/max_inotify_watches"));
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly));
    ASSERT_GT(limit.write("50\n"), 0);
    // QFile buffers what is written; closing passes it to the kernel before the monitor starts to
    // add watches.
    limit.close();

    const QString root = test::makeScratchFolder(QStringLiteral("limit"));
    // With the root that makes 201 folders for 50 watches, so at least 151 stay uncovered.
    for (int i = 0; i < 200; ++i)
        QDir(root).mkpath(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    WatchedFolderMonitor::Timing timing;
    // Both times are well below the waits further down: a rescan fits into 5 s, and several
    // retries fit into 1.5 s.
    timing.uncoveredRescanInterval = 2000ms;
    timing.firstRetryDelay = 300ms;
    Collected collected;
    std::atomic<int> notices{0};
    std::atomic<long long> allowed{0};
    std::atomic<WatchedFolderMonitor::Limit> reached{WatchedFolderMonitor::Limit::unknown};
    WatchedFolderMonitor monitor({root}, collected.handler(), [&](WatchedFolderMonitor::Limit limit, long long n) {
        // The count goes up last: once the test sees one notice, the limit and its value are
        // already stored.
        reached = limit;
        allowed = n;
        ++notices;
    }, timing);
    ASSERT_TRUE(collected.waitFor([&](const auto&) { return notices == 1; }, 5s));
    EXPECT_EQ(reached, WatchedFolderMonitor::Limit::watches);
    EXPECT_EQ(allowed, 50);
    EXPECT_TRUE(monitor.snapshot().watchLimitReached);

    // The root itself must be reported, with its descendants, since no watch can be counted on for
    // a folder this far past the limit.
    QFile added(root + QStringLiteral("/f199/new.flac"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.close();
    EXPECT_TRUE(collected.waitFor([&](const auto& latest) {
        return latest.contains(root) && latest.value(root).exists && latest.value(root).mayAffectDescendants;
    }, 5s));
    std::this_thread::sleep_for(1500ms); // several retries meanwhile
    EXPECT_EQ(notices, 1);
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on. The
// value reaches the kernel at the latest when the file is closed on return.
void setLimit(const char* file, const char* value)
{
    QFile limit(QString::fromLatin1(file));
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly));
    ASSERT_GT(limit.write(value), 0);
}

// No inotify instance to be had: the notice names that limit with its value,
// the watched folder is reported as one the monitor may miss changes in, and
// what came meanwhile is reported as the whole folder, at the end of the
// program or once an instance can be had again (and then it misses nothing).
TEST(WatchedFolderMonitorNamespace, AnInstanceLimitIsNamedAndWhatCameMeanwhileIsReported)
{
    if (!test::inNamespaceChild())
        test::runInNamespace({QStringLiteral("-Ur")}, QStringLiteral("WatchedFolderMonitorNamespaceChild.InstanceLimit"));
}

TEST(WatchedFolderMonitorNamespaceChild, InstanceLimit)
{
    if (!test::inNamespaceChild())
        GTEST_SKIP() << "runs inside a user namespace only";
    // Set before any monitor exists, so that none of them gets an instance at first.
    setLimit("/proc/sys/user/max_inotify_instances", "0\n");
    const QString root = test::makeScratchFolder(QStringLiteral("instances"));
    WatchedFolderMonitor::Timing timing;
    timing.firstRetryDelay = 300ms;
    struct Watch {
        Collected collected;
        // Separate from the collector's mutex, because lastShortfall() is called from waitFor
        // conditions, which already hold that one.
        std::mutex mutex;
        QList<QStringList> shortfalls;
        QStringList notices;
        QStringList lastShortfall()
        {
            std::lock_guard lock(mutex);
            // An empty list means that nothing is missed, so "no report so far" needs a value of
            // its own.
            return shortfalls.isEmpty() ? QStringList{QStringLiteral("none yet")} : shortfalls.last();
        }
    };
    // The callbacks keep a reference to the Watch, which therefore has to be declared before the
    // monitor made from it.
    const auto watch = [&](Watch& w) {
        return std::make_unique<WatchedFolderMonitor>(QStringList{root}, w.collected.handler(),
            [&w](WatchedFolderMonitor::Limit limit, long long allowed) {
                std::lock_guard lock(w.mutex);
                w.notices.append(WatchedFolderMonitor::watchLimitMessage(limit, allowed));
            },
            timing, [&w](const QStringList& folders) {
                std::lock_guard lock(w.mutex);
                w.shortfalls.append(folders);
            });
    };
    // Takes no lock itself: waitFor calls it with the mutex held, and the direct call below locks
    // first.
    const auto wholeRootReported = [&](const auto& latest) {
        return latest.contains(root) && latest.value(root).exists && latest.value(root).mayAffectDescendants;
    };

    // Ended while nothing watched.
    {
        Watch w;
        auto monitor = watch(w);
        ASSERT_TRUE(w.collected.waitFor([&](const auto&) { return w.lastShortfall() == QStringList{root}; }, 5s));
        {
            std::lock_guard lock(w.mutex);
            ASSERT_EQ(w.notices.size(), 1);
            EXPECT_EQ(w.notices[0], WatchedFolderMonitor::watchLimitMessage(WatchedFolderMonitor::Limit::instances, 0));
        }
        // The temporary file is created and closed within this statement. With no instance there
        // is no event for it, so only a report of the whole root can tell of it.
        ASSERT_TRUE(QFile(root + QStringLiteral("/a.flac")).open(QIODevice::WriteOnly));
        monitor->finish();
        std::lock_guard lock(w.collected.mutex);
        EXPECT_TRUE(wholeRootReported(w.collected.latest));
    }

    // An instance can be had again.
    Watch w;
    auto monitor = watch(w);
    ASSERT_TRUE(w.collected.waitFor([&](const auto&) { return w.lastShortfall() == QStringList{root}; }, 5s));
    // The limit is still 0 here, so this file too can only be covered by the report of the whole
    // root.
    ASSERT_TRUE(QFile(root + QStringLiteral("/b.flac")).open(QIODevice::WriteOnly));
    setLimit("/proc/sys/user/max_inotify_instances", "16\n");
    EXPECT_TRUE(w.collected.waitFor(wholeRootReported, 5s));
    EXPECT_TRUE(w.collected.waitFor([&](const auto&) { return w.lastShortfall().isEmpty(); }, 5s));
    // Now the file must come under its own path, which shows that real watching has begun and not
    // just another rescan.
    ASSERT_TRUE(QFile(root + QStringLiteral("/c.flac")).open(QIODevice::WriteOnly));
    EXPECT_TRUE(w.collected.waitFor(
        [&](const auto& latest) { return latest.contains(root + QStringLiteral("/c.flac")); }, 5s));
}

// A drive unmounted inside a watched folder: its folders are reported gone.
// Mounted again, the drive is reported as a whole, so that what it holds is
// read, and not the rest of the watched folder; its files are watched. So
// too where the watched folder is reached through a symbolic link, whose
// target the mount table names.
TEST(WatchedFolderMonitorNamespace, UnmountedFoldersAreReportedGoneAndARemountIsRescanned)
{
    if (!test::inNamespaceChild())
        test::runInNamespace({QStringLiteral("-Urm")}, QStringLiteral("WatchedFolderMonitorNamespaceChild.Unmount"));
}

TEST(WatchedFolderMonitorNamespaceChild, Unmount)
{
    if (!test::inNamespaceChild())
        GTEST_SKIP() << "runs inside a mount namespace only";
    // Gives the script's exit code; -e ends it at the first command that fails.
    const auto sh = [](const QString& script) {
        return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    };
    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "through a link" : "as it is");
        const QString root = test::makeScratchFolder(QStringLiteral("mount"));
        QDir(root).mkpath(QStringLiteral("drive"));
        const QString drive = root + QStringLiteral("/drive");
        ASSERT_EQ(sh(QStringLiteral("mount -t tmpfs none '%1' && mkdir '%1/album' && : > '%1/album/a.flac'").arg(drive)), 0);
        QString watched = root;
        if (throughALink) {
            // The link lies in a scratch folder of its own, so the watched path and the path in
            // the mount table have no folder name in common at their ends.
            watched = test::makeScratchFolder(QStringLiteral("link")) + QStringLiteral("/music");
            ASSERT_TRUE(QFile::link(root, watched));
        }
        // Reports are expected under the path that was given to the monitor, while the shell
        // commands use the real one.
        const QString watchedDrive = watched + QStringLiteral("/drive");

        Collected collected;
        WatchedFolderMonitor monitor({watched}, collected.handler());
        // Three watches: the watched folder, the drive and album.
        ASSERT_TRUE(collected.waitFor([&](const auto&) { return monitor.snapshot().folderWatches == 3; }, 5s));

        ASSERT_EQ(sh(QStringLiteral("umount '%1'").arg(drive)), 0);
        EXPECT_TRUE(collected.waitFor([&](const auto& latest) {
            // value() gives a default change for an unknown path, so contains() has to be asked as
            // well.
            const WatchedFolderPathChange album = latest.value(watchedDrive + QStringLiteral("/album"));
            return latest.contains(watchedDrive + QStringLiteral("/album")) && !album.exists
                && album.mayAffectDescendants;
        }, 5s));

        // Forgets what the unmounting reported, so that the checks below see only what the remount
        // brings.
        collected.clear();
        ASSERT_EQ(sh(QStringLiteral("mount -t tmpfs none '%1' && mkdir '%1/album2' && : > '%1/album2/b.flac'").arg(drive)), 0);
        EXPECT_TRUE(collected.waitFor([&](const auto& latest) {
            return latest.contains(watchedDrive) && latest.value(watchedDrive).exists
                && latest.value(watchedDrive).mayAffectDescendants;
        }, 5s));
        // Again three, now with album2. Waiting for them makes sure that c.flac is seen by a watch
        // and not just by the scan of the drive.
        ASSERT_TRUE(collected.waitFor([&](const auto&) { return monitor.snapshot().folderWatches == 3; }, 5s));
        ASSERT_EQ(sh(QStringLiteral(": > '%1/album2/c.flac'").arg(drive)), 0);
        EXPECT_TRUE(collected.waitFor(
            [&](const auto& latest) { return latest.contains(watchedDrive + QStringLiteral("/album2/c.flac")); }, 5s));
        {
            std::lock_guard lock(collected.mutex);
            EXPECT_FALSE(collected.latest.contains(watched)) << "the rest of the watched folder is read again";
        }
        sh(QStringLiteral("umount '%1'").arg(drive));
    }
}

} // namespace
} // namespace vesk
