// The folder monitor against real folders: each case runs a shell script in
// a scratch tree while the monitor and `inotifywait -m -r` both watch it;
// what the kernel reported must be covered by the monitor's batches.

#include "platform/WatchedFolderMonitor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace vesk {
namespace {

// Collects the monitor's batches from its thread.
class BatchRecorder {
public:
    // The batch is stored before onBatch runs, so a test can already see it while onBatch still
    // blocks. onBatch is called with the mutex released: it may take its time, or read the
    // batches, without holding up the test thread. The recorder must outlive the monitor that was
    // given this handler.
    WatchedFolderMonitor::ChangeHandler handler()
    {
        return [this](const WatchedFolderPathChanges& changes) {
            {
                std::lock_guard lock(m_mutex);
                m_batches.append(changes);
            }
            m_changed.notify_all();
            if (onBatch)
                onBatch(changes);
        };
    }

    QList<WatchedFolderPathChanges> batches() const
    {
        // The list is copied under the lock; QList shares its data until one side changes, so the
        // copy is cheap and later batches do not alter it.
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

    // The last report of each path.
    QHash<QString, WatchedFolderPathChange> latest() const
    {
        QHash<QString, WatchedFolderPathChange> result;
        // Batches are walked oldest first and insert() replaces an existing entry: a path created
        // in one batch and deleted in the next ends with exists == false.
        for (const WatchedFolderPathChanges& batch : batches())
            for (const WatchedFolderPathChange& change : batch)
                result.insert(change.path, change);
        return result;
    }

    // The condition runs without the mutex, so it may call batches() and latest(), which lock it
    // themselves.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::unique_lock lock(m_mutex);
            // The wait is short because conditions may also depend on the monitor's snapshot,
            // whose changes notify nobody here. A notification that falls between the check and
            // this wait costs 20 ms at most.
            m_changed.wait_for(lock, 20ms);
        }
        return true;
    }

    // Waits for `expected` (by default a batch after the last settle), then
    // until no batch came for `quiet`.
    void settle(const std::function<bool()>& expected = {}, std::chrono::milliseconds quiet = 600ms)
    {
        // A missing report is recorded as a failure but does not end the test; the checks that
        // follow then show what did come.
        if (!waitFor(expected ? expected : [this] { return batches().size() > m_settled; }))
            ADD_FAILURE() << "the awaited report did not come";
        // No count equals -1, so at least one quiet period is always waited. With 1 batch at first
        // and 2 after the sleep, another round follows; with 2 again it ends.
        qsizetype seen = -1;
        while (true) {
            const qsizetype count = batches().size();
            if (count == seen)
                break;
            seen = count;
            std::this_thread::sleep_for(quiet);
        }
        m_settled = seen;
    }

    // Runs on the monitor's thread and is read without a lock, so a test sets it before it makes
    // the first change in the tree.
    std::function<void(const WatchedFolderPathChanges&)> onBatch;

private:
    // Guards the batches; mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<WatchedFolderPathChanges> m_batches;
    // Number of batches at the end of the last settle(), used by the test thread alone. After a
    // settle at 2 batches, the next one without a condition waits for a third.
    qsizetype m_settled = 0;
};

// Scripts use paths relative to the folder, and -e ends them at the first command that fails. A
// failed ASSERT returns from this helper only: the test is marked as failed but runs on.
void runScript(const QString& folder, const QString& script)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
}

// `inotifywait -m -r` over a folder: the paths it names.
class KernelWitness {
public:
    explicit KernelWitness(const QString& folder)
    {
        // Without the tool the process is never started, available() stays false and the
        // comparison with the kernel is left out.
        if (QStandardPaths::findExecutable(QStringLiteral("inotifywait")).isEmpty())
            return;
        m_process.start(QStringLiteral("inotifywait"),
            {QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("--format"), QStringLiteral("%w%f"),
                QStringLiteral("-e"), QStringLiteral("create,delete,moved_from,moved_to,close_write"), folder});
        m_process.waitForStarted();
        // waitForReadyRead() looks at the current read channel only, and inotifywait announces on
        // standard error that its watches are in place. Going on before that line could lose the
        // first events of the script.
        m_process.setReadChannel(QProcess::StandardError);
        QByteArray errors;
        while (!errors.contains("Watches established") && m_process.waitForReadyRead(5000))
            errors += m_process.readAllStandardError();
        m_process.setReadChannel(QProcess::StandardOutput);
    }
    bool available() const { return m_process.state() == QProcess::Running; }

    QStringList stop()
    {
        // Gives inotifywait time to print the last events before it is ended.
        std::this_thread::sleep_for(200ms);
        m_process.terminate();
        m_process.waitForFinished(5000);
        QStringList paths;
        // The output ends with a newline, so the last piece of the split is empty and dropped.
        // cleanPath brings the names into the form in which the monitor reports them, as covered()
        // compares them as text.
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                paths.append(QDir::cleanPath(QString::fromUtf8(line)));
        return paths;
    }

private:
    QProcess m_process;
};

// Whether `path` was reported itself or lies inside a folder reported as
// such (the receiver scans a reported folder whole).
bool covered(const QString& path, const QHash<QString, WatchedFolderPathChange>& reported)
{
    if (reported.contains(path))
        return true;
    // The slash keeps names with a common beginning apart: a reported folder /r/a covers
    // /r/a/1.mp3 but not /r/ab.mp3.
    for (auto it = reported.cbegin(); it != reported.cend(); ++it)
        if (it->mayAffectDescendants && path.startsWith(it.key() + QLatin1Char('/')))
            return true;
    return false;
}

// The setup runs before the monitor starts and must not show up in its reports by itself; the
// action runs while it watches. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores, and must be unique.
struct ScriptCase {
    const char* name;
    const char* setup;
    const char* action;
    // Path (relative to the root) -> expected existence in its last report.
    QList<std::pair<const char*, bool>> expected;
    // Moved-to path -> the moved-from path it names; no other path names one.
    QList<std::pair<const char*, const char*>> moves;
};

class WatchedFolderMonitorScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(WatchedFolderMonitorScripts, ReportsWhatTheKernelSawWithItsFinalState)
{
    const ScriptCase& c = GetParam();
    const QString base = test::makeScratchFolder(QStringLiteral("watch"));
    const QString root = base + QStringLiteral("/root");
    QDir(base).mkpath(QStringLiteral("root"));
    // Lies beside the root and is not watched: a move across that border shows the monitor only
    // one of its two sides.
    QDir(base).mkpath(QStringLiteral("outside"));
    runScript(root, QString::fromUtf8(c.setup));

    BatchRecorder recorder;
    WatchedFolderMonitor monitor({root}, recorder.handler());
    // The first start has to be complete, or the action could run before the folders are watched.
    ASSERT_TRUE(recorder.waitFor([&] { return monitor.snapshot().completedStarts == 1; }, 5s));
    KernelWitness witness(root);

    runScript(root, QString::fromUtf8(c.action));
    // Waits first for the expected final states, then for quiet, so that a late batch which
    // contradicts them is still counted.
    recorder.settle([&] {
        const QHash<QString, WatchedFolderPathChange> reported = recorder.latest();
        return std::all_of(c.expected.begin(), c.expected.end(), [&](const auto& path) {
            const QString absolute = root + QLatin1Char('/') + QString::fromUtf8(path.first);
            return reported.contains(absolute) && reported.value(absolute).exists == path.second;
        });
    });
    const QHash<QString, WatchedFolderPathChange> reported = recorder.latest();
    // Checks again what settle() waited for, this time naming the path that is wrong.
    for (const auto& [relative, exists] : c.expected) {
        const QString path = root + QLatin1Char('/') + QString::fromUtf8(relative);
        ASSERT_TRUE(reported.contains(path)) << relative;
        EXPECT_EQ(reported.value(path).exists, exists) << relative;
    }
    // Paths not listed as moved give an empty string below, so each other change must name no
    // origin. A file moved in from outside the root is one of those.
    QHash<QString, QString> movedFrom;
    for (const auto& [to, from] : c.moves)
        movedFrom.insert(root + QLatin1Char('/') + QString::fromUtf8(to), root + QLatin1Char('/') + QString::fromUtf8(from));
    for (const WatchedFolderPathChange& change : reported)
        EXPECT_EQ(change.movedFrom, movedFrom.value(change.path)) << change.path.toStdString();
    // Each path the kernel named must be reported itself or lie in a reported folder: in
    // NestedFoldersAtOnce a report of a is enough for a/b/c/3.mp3.
    if (witness.available()) {
        for (const QString& path : witness.stop())
            EXPECT_TRUE(covered(path, reported)) << path.toStdString();
    }
    for (const WatchedFolderPathChanges& batch : recorder.batches()) {
        // Starts anew for each batch: a path may come again in a later batch, but not twice in
        // one.
        QSet<QString> once;
        for (const WatchedFolderPathChange& change : batch) {
            EXPECT_FALSE(once.contains(change.path)) << change.path.toStdString();
            once.insert(change.path);
        }
    }
}

// In MoveWithinOutIn only sub/a.mp3 names an origin. out.mp3 leaves the root and is just gone, and
// in.mp3 enters it and is just there. In FolderAndFileRenamed the renamed folder stands for its
// contents, so Album/CD2/a.mp3 is not expected under a path of its own, while f.mp3, which moved
// by itself, is.
INSTANTIATE_TEST_SUITE_P(Cases, WatchedFolderMonitorScripts,
    ::testing::Values(
        ScriptCase{"DeleteFolder", "mkdir d; for i in $(seq 50); do : > d/$i.mp3; done", "rm -r d", {{"d", false}}, {}},
        ScriptCase{"MoveWithinOutIn", "mkdir sub; : > a.mp3; : > out.mp3; : > ../outside/in.mp3",
            "mv a.mp3 sub/a.mp3; mv out.mp3 ../outside/; mv ../outside/in.mp3 in.mp3",
            {{"a.mp3", false}, {"sub/a.mp3", true}, {"out.mp3", false}, {"in.mp3", true}}, {{"sub/a.mp3", "a.mp3"}}},
        ScriptCase{"FolderAndFileRenamed", "mkdir -p Album/CD2; : > Album/CD2/a.mp3; : > f.mp3",
            "mv Album Renamed; mv f.mp3 Renamed/f.mp3",
            {{"Album", false}, {"Renamed", true}, {"f.mp3", false}, {"Renamed/f.mp3", true}},
            {{"Renamed", "Album"}, {"Renamed/f.mp3", "f.mp3"}}},
        ScriptCase{"NestedFoldersAtOnce", "",
            "mkdir -p a/b/c; : > a/1.mp3; : > a/b/2.mp3; : > a/b/c/3.mp3", {{"a", true}}, {}},
        ScriptCase{"FolderMovedOut", "mkdir gone; : > gone/x.mp3", "mv gone ../outside/gone", {{"gone", false}}, {}},
        ScriptCase{"FolderMovedIn", "mkdir -p ../outside/came/deep; : > ../outside/came/deep/x.mp3",
            "mv ../outside/came came", {{"came", true}}, {}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

struct MonitoredTree {
    MonitoredTree(WatchedFolderMonitor::Timing timing = WatchedFolderMonitor::Timing())
        : root(test::makeScratchFolder(QStringLiteral("watch")))
        , monitor({root}, recorder.handler(), {}, timing)
    {
        // Returning only after the first start means that whatever a test does next is watched. It
        // is an EXPECT because a constructor cannot use ASSERT.
        EXPECT_TRUE(recorder.waitFor([&] { return monitor.snapshot().completedStarts >= 1; }, 5s));
    }
    QString path(const char* relative) const { return root + QLatin1Char('/') + QString::fromUtf8(relative); }

    // The order of these members matters: the monitor is built from the root and the recorder's
    // handler, and is destroyed before them, so the handler never meets a recorder that is gone.
    QString root;
    BatchRecorder recorder;
    WatchedFolderMonitor monitor;
};

// A file's creation and its first write, close together, are one report.
// The first event after a quiet spell waits only a few milliseconds for its
// companions: a writer held up longer than that between the two (a loaded
// machine) is reported twice, each time as the same one file.
TEST(WatchedFolderMonitor, FileCreatedThenWrittenIsOneChangeForAFile)
{
    MonitoredTree tree;
    const auto started = std::chrono::steady_clock::now();
    {
        QFile file(tree.path("a.mp3"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QFile buffers the four bytes and writes them when the block ends, so the time taken
        // covers both the creation and the write.
        ASSERT_EQ(file.write("data"), 4);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    tree.recorder.settle();
    const QList<WatchedFolderPathChanges> batches = tree.recorder.batches();
    if (took < 5ms) {
        EXPECT_EQ(batches.size(), 1);
    } else {
        std::cout << "[ NOTE     ] the write took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        EXPECT_LE(batches.size(), 2);
    }
    ASSERT_FALSE(batches.isEmpty());
    for (const WatchedFolderPathChanges& batch : batches) {
        ASSERT_EQ(batch.size(), 1);
        EXPECT_EQ(batch.first().path, tree.path("a.mp3"));
        EXPECT_TRUE(batch.first().exists);
        // A file reported as a possible folder would make the receiver scan it for contents.
        EXPECT_FALSE(batch.first().mayAffectDescendants);
    }
}

TEST(WatchedFolderMonitor, NewAndRenamedFoldersAreWatchedUnderTheirNewPaths)
{
    MonitoredTree tree;
    // Three levels made in one go: a folder inside a new one may exist before the monitor has a
    // watch on its parent, and must be found all the same.
    runScript(tree.root, QStringLiteral("mkdir -p a/b/c old"));
    tree.recorder.settle();
    runScript(tree.root, QStringLiteral("mv old new; : > new/x.mp3; : > a/b/c/y.mp3"));
    // x.mp3 follows the rename at once and may be covered by the report of new. y.mp3 must come
    // under its own path, as a/b/c has been there since the last settle.
    tree.recorder.settle([&] {
        const QHash<QString, WatchedFolderPathChange> reported = tree.recorder.latest();
        return reported.value(tree.path("new")).exists && covered(tree.path("new/x.mp3"), reported)
            && reported.contains(tree.path("a/b/c/y.mp3"));
    });
    const QHash<QString, WatchedFolderPathChange> reported = tree.recorder.latest();
    EXPECT_FALSE(reported.value(tree.path("old")).exists);
    EXPECT_TRUE(reported.value(tree.path("new")).exists);
    EXPECT_TRUE(covered(tree.path("new/x.mp3"), reported));
    EXPECT_TRUE(reported.contains(tree.path("a/b/c/y.mp3")));

    // An inotify watch stays with the folder through a rename, so its events must be given the new
    // path: new/z.mp3 and not old/z.mp3.
    runScript(tree.root, QStringLiteral(": > new/z.mp3"));
    ASSERT_TRUE(tree.recorder.waitFor([&] { return tree.recorder.latest().contains(tree.path("new/z.mp3")); }));
    EXPECT_FALSE(tree.recorder.latest().contains(tree.path("old/z.mp3")));
}

TEST(WatchedFolderMonitor, BurstGivesFewBatchesEachPathOnce)
{
    MonitoredTree tree;
    const auto start = std::chrono::steady_clock::now();
    // With 2 ms of sleep after each of 300 files the burst lasts at least 0.6 s, longer than one
    // batch period.
    runScript(tree.root, QStringLiteral("for i in $(seq 300); do : > f$i.mp3; sleep 0.002; done"));
    const auto burst = std::chrono::steady_clock::now() - start;
    tree.recorder.settle([&] { return tree.recorder.latest().size() >= 300; });
    QSet<QString> all;
    const QList<WatchedFolderPathChanges> batches = tree.recorder.batches();
    for (const WatchedFolderPathChanges& batch : batches)
        for (const WatchedFolderPathChange& change : batch)
            all.insert(change.path);
    EXPECT_EQ(all.size(), 300);
    // At most one batch per 0.35 s of burst, plus the one at its start and
    // the one after its end.
    EXPECT_LE(batches.size(), burst / 350ms + 2);
}

TEST(WatchedFolderMonitor, OverflowWhileTheReceiverBlocksGivesABroadChangeAndOneRebuild)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(queueLimit, 0);

    std::mutex gate;
    // Locked before the monitor exists, so the first batch is sure to find the gate shut.
    gate.lock();
    bool blocked = false;
    // Declared after the gate and the flag, so the monitor is gone before they are.
    MonitoredTree tree;
    tree.recorder.onBatch = [&](const WatchedFolderPathChanges&) {
        // Only the first batch stops here. While it does, the monitor's thread reads no events and
        // the kernel's queue fills up.
        if (!std::exchange(blocked, true)) {
            gate.lock();
            gate.unlock();
        }
    };
    runScript(tree.root, QStringLiteral("mkdir many"));
    ASSERT_TRUE(tree.recorder.waitFor([&] { return !tree.recorder.batches().isEmpty(); }));
    // 500 files more than the queue can hold: with a limit of 16384 that makes 16884, so the
    // kernel has to drop events and report an overflow.
    runScript(tree.root, QStringLiteral("cd many; seq %1 | sed 's/$/.mp3/' | xargs touch").arg(queueLimit + 500));
    gate.unlock();

    ASSERT_TRUE(tree.recorder.waitFor([&] {
        for (const WatchedFolderPathChanges& batch : tree.recorder.batches())
            if (batch.size() == 1 && batch.first().path == tree.root && batch.first().mayAffectDescendants)
                return true;
        return false;
    }));
    // The broad change must not wait for the rebuild, which comes only after its delay.
    EXPECT_EQ(tree.monitor.snapshot().rebuilds, 0);
    ASSERT_TRUE(tree.recorder.waitFor([&] { return tree.monitor.snapshot().rebuilds == 1; }, 8s));
    // A file in a subfolder, reported by its own path, shows that the rebuilt monitor watches
    // below the root again.
    runScript(tree.root, QStringLiteral(": > many/after.mp3"));
    EXPECT_TRUE(tree.recorder.waitFor([&] { return tree.recorder.latest().contains(tree.path("many/after.mp3")); }));
}

TEST(WatchedFolderMonitor, RebuildRequestsPostponeEachOther)
{
    WatchedFolderMonitor::Timing timing;
    timing.rebuildDelay = 1000ms;
    MonitoredTree tree(timing);
    tree.monitor.requestRebuild();
    std::this_thread::sleep_for(600ms);
    tree.monitor.requestRebuild();
    std::this_thread::sleep_for(700ms);
    // About 1.3 s after the first request, which alone would have led to a rebuild at 1.0 s. The
    // second, made at 0.6 s, moved it to 1.6 s, so none may have run yet, and later one serves
    // both.
    EXPECT_EQ(tree.monitor.snapshot().rebuilds, 0);
    EXPECT_TRUE(tree.recorder.waitFor([&] { return tree.monitor.snapshot().rebuilds == 1; }, 10s));
}

TEST(WatchedFolderMonitor, InvalidateFromTheHandlerEndsAtOnceAndSchedulesNothing)
{
    WatchedFolderMonitor::Timing timing;
    timing.rebuildDelay = 300ms;
    const QString base = test::makeScratchFolder(QStringLiteral("watch"));
    const QString root = base + QStringLiteral("/root");
    QDir(base).mkpath(QStringLiteral("root"));
    BatchRecorder recorder;
    // Declared before the handler is set, because onBatch reaches the monitor through this
    // pointer; it is filled before any change is made.
    std::unique_ptr<WatchedFolderMonitor> monitor;
    // Called on the monitor's own thread, in the middle of handing over a batch, so invalidate()
    // must not wait for that thread to end.
    recorder.onBatch = [&](const WatchedFolderPathChanges&) { monitor->invalidate(); };
    monitor = std::make_unique<WatchedFolderMonitor>(QStringList{root}, recorder.handler(), nullptr, timing);
    ASSERT_TRUE(recorder.waitFor([&] { return monitor->snapshot().completedStarts == 1; }, 5s));

    // Removing the watched folder itself asks for a rebuild after the batch.
    runScript(base, QStringLiteral("rm -r root"));
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.batches().isEmpty(); }));
    // Longer than the rebuild delay of 300 ms, so a rebuild still scheduled would have run by now.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(monitor->snapshot().rebuilds, 0);
    QDir(base).mkpath(QStringLiteral("root"));
    runScript(root, QStringLiteral(": > late.mp3"));
    // After invalidate() a new list has no effect either: the only batch remains the one that
    // reported the removal.
    monitor->update({root, base});
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(recorder.batches().size(), 1);
    monitor->invalidate();
    monitor.reset();
}

// A program that ends right after a change is told of it: what waits for
// its batch's time (or still in the kernel) is handed over before the
// monitor stops, and nothing after.
TEST(WatchedFolderMonitor, FinishHandsOverWhatWaitsForItsBatch)
{
    WatchedFolderMonitor::Timing timing;
    // Far longer than the test, so what is reported after the first change can only come from
    // finish().
    timing.batchLatency = 60s;
    MonitoredTree tree(timing);
    // The first change after a quiet spell goes out at once; the next waits
    // a whole batch latency.
    runScript(tree.root, QStringLiteral(": > first.mp3"));
    ASSERT_TRUE(tree.recorder.waitFor([&] { return tree.recorder.latest().contains(tree.path("first.mp3")); }));
    runScript(tree.root, QStringLiteral("mkdir Inbox && : > Inbox/late.mp3 && mv first.mp3 moved.mp3"));

    // The results are read directly afterwards without waiting, so finish() must return only once
    // the last batch was handed over.
    tree.monitor.finish();
    const QHash<QString, WatchedFolderPathChange> latest = tree.recorder.latest();
    ASSERT_TRUE(latest.contains(tree.path("Inbox")));
    EXPECT_TRUE(latest.value(tree.path("Inbox")).exists);
    ASSERT_TRUE(latest.contains(tree.path("moved.mp3")));
    EXPECT_EQ(latest.value(tree.path("moved.mp3")).movedFrom, tree.path("first.mp3"));
    EXPECT_FALSE(latest.value(tree.path("first.mp3")).exists);

    const qsizetype batches = tree.recorder.batches().size();
    runScript(tree.root, QStringLiteral(": > after.mp3"));
    // Ending again, in either way, is allowed and delivers nothing, not even the file made in
    // between.
    tree.monitor.finish();
    tree.monitor.invalidate();
    EXPECT_EQ(tree.recorder.batches().size(), batches);
}

// Names swapped through a third name: the renames come in the order made,
// across batches, each once, so the receiver can follow each file's chain.
TEST(WatchedFolderMonitor, RenamesComeInTheOrderMade)
{
    MonitoredTree tree;
    runScript(tree.root, QStringLiteral("mkdir A B; : > A/1.mp3; : > B/2.mp3; : > x.mp3; : > y.mp3"));
    // y.mp3 is created last, so the setup is through before the renames begin.
    ASSERT_TRUE(tree.recorder.waitFor([&] { return tree.recorder.latest().contains(tree.path("y.mp3")); }, 5s));
    runScript(tree.root, QStringLiteral("mv A T; mv B A; mv T B; mv x.mp3 t.mp3; mv y.mp3 x.mp3; mv t.mp3 y.mp3"));
    // Final states could not show this: A, B, x.mp3 and y.mp3 exist before and after. Only the
    // order of moves tells that x.mp3 went to t.mp3 and from there to y.mp3.
    const QList<WatchedFolderMove> expected{{tree.path("A"), tree.path("T")}, {tree.path("B"), tree.path("A")},
        {tree.path("T"), tree.path("B")}, {tree.path("x.mp3"), tree.path("t.mp3")},
        {tree.path("y.mp3"), tree.path("x.mp3")}, {tree.path("t.mp3"), tree.path("y.mp3")}};
    QList<WatchedFolderMove> moves;
    ASSERT_TRUE(tree.recorder.waitFor([&] {
        // The condition is tried many times and collects from the first batch each time, so the
        // list has to start empty.
        moves.clear();
        for (const WatchedFolderPathChanges& batch : tree.recorder.batches())
            moves += batch.moves;
        return moves.size() >= expected.size();
    }, 5s));
    EXPECT_EQ(moves, expected);
}

TEST(WatchedFolderMonitor, SameListKeepsWatchingAndAnEmptyListStops)
{
    MonitoredTree tree;
    // Three spellings of the same folder: cleaned and without duplicates they equal the list
    // already watched, so no second start may follow.
    tree.monitor.update({tree.root + QStringLiteral("/"), tree.root, tree.root + QStringLiteral("/x/..")});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tree.monitor.snapshot().completedStarts, 1);
    // Empty paths count as no folder at all, so this list stops the watching.
    tree.monitor.update({QString(), QString()});
    ASSERT_TRUE(tree.recorder.waitFor([&] { return tree.monitor.snapshot().folderWatches == 0; }, 2s));
    runScript(tree.root, QStringLiteral(": > ignored.mp3"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(tree.recorder.batches().isEmpty());
}

TEST(WatchedFolderMonitor, MissingRootIsAwaitedAndLinksBelowARootAreNotFollowed)
{
    const QString base = test::makeScratchFolder(QStringLiteral("watch"));
    const QString root = base + QStringLiteral("/later/root");
    QDir(base).mkpath(QStringLiteral("elsewhere"));
    BatchRecorder recorder;
    WatchedFolderMonitor monitor({root}, recorder.handler());
    // A start completes even though neither later nor later/root exists.
    ASSERT_TRUE(recorder.waitFor([&] { return monitor.snapshot().completedStarts == 1; }, 5s));
    runScript(base, QStringLiteral("mkdir -p later/root; ln -s ../../elsewhere later/root/link"));
    ASSERT_TRUE(recorder.waitFor([&] {
        const auto reported = recorder.latest();
        return reported.contains(root) && reported.value(root).exists && reported.value(root).mayAffectDescendants;
    }));
    // Once the root is there, a start of the monitor watches it, and it
    // alone: the link is not followed. Which start that is depends on the
    // moment it looks: `mkdir -p` makes the folders on the way one by one,
    // and a look between two of them awaits the root on the nearer one
    // first, by a start of its own.
    ASSERT_TRUE(recorder.waitFor([&] {
        const WatchedFolderMonitor::Snapshot now = monitor.snapshot();
        return now.completedStarts >= 2 && now.folderWatches > 0;
    }, 5s));
    // One watch for the root itself; a followed link would add a second for elsewhere.
    EXPECT_EQ(monitor.snapshot().folderWatches, 1);
    // The file behind the link is written first, so it has had its chance to be reported when
    // inside.mp3 arrives.
    runScript(base, QStringLiteral(": > elsewhere/outside.mp3; : > later/root/inside.mp3"));
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.latest().contains(root + QStringLiteral("/inside.mp3")); }));
    EXPECT_FALSE(recorder.latest().contains(root + QStringLiteral("/link/outside.mp3")));
}

TEST(WatchedFolderMonitor, NamesThatAreNotUTF8AreSkipped)
{
    MonitoredTree tree;
    // The shell's printf turns the octal escape into the byte 0xFF, which never occurs in UTF-8.
    runScript(tree.root, QStringLiteral(": > \"$(printf 'bad\\377.mp3')\"; : > good.mp3"));
    tree.recorder.settle();
    const QHash<QString, WatchedFolderPathChange> reported = tree.recorder.latest();
    // Exactly one path: the other name is left out altogether and not reported in an altered
    // spelling.
    EXPECT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.contains(tree.path("good.mp3")));
}

// The notice names the limit that was reached, with its value: the folder
// watches when a watch could not be added, the instances when no watcher
// could be had at all, and no limit when the system gave another reason.
TEST(WatchedFolderMonitor, WatchLimitMessageNamesTheLimitReached)
{
    using Limit = WatchedFolderMonitor::Limit;
    // The text for an unknown limit has no place for a number, so its -1 must not show up.
    const struct {
        Limit limit;
        long long allowed;
        const char* text;
    } cases[] = {
        {Limit::watches, 50,
            "Some watched folders cannot be watched for changes: the system allows 50 folder watches "
            "(fs.inotify.max_user_watches). Vesk rescans them every minute."},
        {Limit::instances, 128,
            "The watched folders cannot be watched for changes: the system allows 128 inotify instances per user "
            "(fs.inotify.max_user_instances), and all are in use. Vesk rescans the folders every minute."},
        {Limit::unknown, -1,
            "The watched folders cannot be watched for changes: the system could not start watching them. Vesk "
            "rescans the folders every minute."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WatchedFolderMonitor::watchLimitMessage(c.limit, c.allowed), QString::fromUtf8(c.text));
}

} // namespace
} // namespace vesk
