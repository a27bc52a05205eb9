// Watching a large tree: 100,000 files in 5,000 folders.
//
// BM_WatchStart times a new monitor from its creation with the tree's path
// until every folder is watched. BM_WatchFirstEvent times one new file from
// its creation until the batch naming it arrives. BM_WatchBurst writes
// 10,000 files into 100 new folders and times from the last write until the
// last batch; "missed" counts files that no batch covered (neither named
// nor inside a reported folder). The tree lands in $VESK_BENCH_WATCH_DIR/tree
// when that is set (bench/compare-watch lists it with find), else in a
// private temporary folder.

#include <platform/WatchedFolderMonitor.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 5000;
constexpr int kFilesPerFolder = 20;
constexpr int kBurstFolders = 100;
constexpr int kBurstFilesPerFolder = 100;

struct Tree {
    std::unique_ptr<QTemporaryDir> temporary;
    QString root;
};

void touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

Tree& tree()
{
    static Tree t = [] {
        Tree made;
        const QByteArray base = qgetenv("VESK_BENCH_WATCH_DIR");
        QString folder;
        if (base.isEmpty()) {
            made.temporary = std::make_unique<QTemporaryDir>();
            folder = made.temporary->path();
        } else {
            folder = QString::fromLocal8Bit(base);
        }
        made.root = folder + QStringLiteral("/tree");
        // 50 artists of 100 albums each.
        for (int f = 0; f < kFolders; ++f) {
            const QString album = made.root + QStringLiteral("/artist%1/album%2").arg(f / 100).arg(f % 100);
            QDir().mkpath(album);
            const QByteArray prefix = QFile::encodeName(album);
            for (int i = 0; i < kFilesPerFolder; ++i)
                touch(prefix + "/track" + QByteArray::number(i) + ".flac");
        }
        return made;
    }();
    return t;
}

// Collects every reported path.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, bool> paths; // path -> may affect descendants
    Clock::time_point last;

    WatchedFolderMonitor::ChangeHandler handler()
    {
        return [this](const WatchedFolderPathChanges& changes) {
            std::lock_guard lock(mutex);
            for (const WatchedFolderPathChange& change : changes)
                paths[change.path] = paths.value(change.path) || change.mayAffectDescendants;
            last = Clock::now();
            changed.notify_all();
        };
    }
    bool covers(const QString& path)
    {
        if (paths.contains(path))
            return true;
        for (QString folder = path.left(path.lastIndexOf(QLatin1Char('/'))); !folder.isEmpty();
             folder = folder.left(folder.lastIndexOf(QLatin1Char('/'))))
            if (paths.value(folder))
                return true;
        return false;
    }
};

void waitStarted(WatchedFolderMonitor& monitor, long long starts)
{
    while (monitor.snapshot().completedStarts < starts)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void BM_WatchStart(benchmark::State& state)
{
    const QString root = tree().root;
    long long watches = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        WatchedFolderMonitor monitor({root}, [](const WatchedFolderPathChanges&) {});
        waitStarted(monitor, 1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        watches = monitor.snapshot().folderWatches;
    }
    state.counters["watches"] = double(watches);
}
BENCHMARK(BM_WatchStart)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_WatchFirstEvent(benchmark::State& state)
{
    const QString root = tree().root;
    Reports reports;
    WatchedFolderMonitor monitor({root}, reports.handler());
    waitStarted(monitor, 1);
    int n = 0;
    for (auto _ : state) {
        // A quiet spell first, so the file is the first event of a batch.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const QString path = root + QStringLiteral("/artist7/album7/new%1.flac").arg(n++);
        const Clock::time_point start = Clock::now();
        touch(QFile::encodeName(path));
        std::unique_lock lock(reports.mutex);
        reports.changed.wait_for(lock, std::chrono::seconds(5), [&] { return reports.paths.contains(path); });
        state.SetIterationTime(std::chrono::duration<double>(reports.last - start).count());
        QFile::remove(path);
    }
}
BENCHMARK(BM_WatchFirstEvent)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WatchBurst(benchmark::State& state)
{
    const QString root = tree().root;
    double missed = 0;
    int run = 0;
    for (auto _ : state) {
        Reports reports;
        WatchedFolderMonitor monitor({root}, reports.handler());
        waitStarted(monitor, 1);
        const QString top = root + QStringLiteral("/burst%1").arg(run++);
        QStringList files;
        Clock::time_point lastWrite;
        QDir().mkpath(top);
        for (int f = 0; f < kBurstFolders; ++f) {
            const QString folder = top + QStringLiteral("/f%1").arg(f);
            ::mkdir(QFile::encodeName(folder).constData(), 0755);
            for (int i = 0; i < kBurstFilesPerFolder; ++i) {
                const QString path = folder + QStringLiteral("/t%1.flac").arg(i);
                touch(QFile::encodeName(path));
                files.append(path);
            }
        }
        lastWrite = Clock::now();
        // The burst is over once no batch came for a second.
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            std::lock_guard lock(reports.mutex);
            if (Clock::now() - reports.last > std::chrono::milliseconds(900))
                break;
        }
        std::lock_guard lock(reports.mutex);
        missed = 0;
        for (const QString& path : std::as_const(files))
            missed += reports.covers(path) ? 0 : 1;
        state.SetIterationTime(std::chrono::duration<double>(reports.last - lastWrite).count());
        QDir(top).removeRecursively();
    }
    state.counters["missed"] = missed;
}
BENCHMARK(BM_WatchBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
