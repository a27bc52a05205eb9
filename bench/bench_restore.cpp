// Bringing a saved queue back at launch: 10,000 and 100,000 saved entries
// of existing files, with the title cache holding titles for them.
//
// One iteration is one restore through the application state, timed from
// the start of the restore until the main thread has applied the queue:
// reading and decoding the saved state, looking every file up on disk,
// building the tracks with their cached titles, and putting them into the
// queue and the library. Goal: a 100,000-entry queue under 1 s. The files
// land in $VESK_BENCH_RESTORE_DIR when that is set, else in a private
// temporary folder; preferences, library and title cache live there too.

#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <state/queue/QueuePreferences.h>
#include <state/saved/SavedPlaybackState.h>
#include <state/saved/TrackMetadataCacheStore.h>

#include <platform/VeskPreferences.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace vesk;

namespace {

constexpr int kFilesPerFolder = 200;

struct Bench {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    QStringList paths;
    std::unique_ptr<VeskPreferences> preferences;
    std::unique_ptr<StateServices> services;
    std::unique_ptr<AppState> state;
};

Bench& bench()
{
    static Bench b;
    return b;
}

// Makes sure `count` small files exist and that the title cache knows them
// (as far as it holds entries).
void prepareFiles(int count)
{
    Bench& b = bench();
    for (int i = static_cast<int>(b.paths.size()); i < count; ++i) {
        const QString dir = b.folder + QStringLiteral("/music/f%1").arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/%1 Song %2.flac").arg(i % kFilesPerFolder, 3, 10, QLatin1Char('0')).arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(64, '\0')) != 64)
            std::abort();
        b.paths.append(path);
    }
    TrackMetadataCache titles;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < std::min<qsizetype>(count, TrackMetadataCacheStore::kMaximumEntries); ++i) {
        const QString& path = b.paths[i];
        titles.insert(path, TrackMetadata{path, QStringLiteral("Song %1").arg(i), QStringLiteral("Bench Artist"),
                                QStringLiteral("Bench Artist Song %1").arg(i), now});
    }
    TrackMetadataCacheStore::merge(titles);
}

QByteArray savedState(int count)
{
    PersistedPlaybackState state;
    state.trackPaths = bench().paths.mid(0, count);
    state.currentIndex = count / 2;
    state.currentTrackPath = state.trackPaths[count / 2];
    state.progress = 42;
    state.duration = 200;
    state.volume = 0.8f;
    state.repeatMode = QStringLiteral("all");
    state.wasPlaying = false;
    const std::optional<QByteArray> data = state.encodeWithinLimit();
    if (!data)
        std::abort();
    return *data;
}

void BM_RestoreSavedQueue(benchmark::State& s)
{
    const int count = static_cast<int>(s.range(0));
    prepareFiles(count);
    const QByteArray data = savedState(count);
    AppState& state = *bench().state;
    for (auto _ : s) {
        state.clearPlaylist();
        bench().preferences->setData(QueuePreferences::kSavedPlaybackStateKey, data);
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        state.scheduleRestoreSavedPlaybackState(false);
        while (state.isRestorePending() || state.tracks().size() != count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 5);
        s.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    s.counters["tracks"] = static_cast<double>(state.tracks().size());
}

} // namespace

BENCHMARK(BM_RestoreSavedQueue)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Bench& b = bench();
    const QString folder = qEnvironmentVariable("VESK_BENCH_RESTORE_DIR");
    if (folder.isEmpty()) {
        b.temporary = std::make_unique<QTemporaryDir>();
        b.folder = b.temporary->path();
    } else {
        b.folder = folder;
    }
    // State of this run, never the user's.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = b.folder + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(dir);
        setenv(name, QFile::encodeName(dir).constData(), 1);
    }
    b.preferences = std::make_unique<VeskPreferences>(b.folder + QStringLiteral("/preferences.json"));
    StateServices::Options options;
    options.preferences = b.preferences.get();
    b.services = std::make_unique<StateServices>(std::move(options));
    b.state = std::make_unique<AppState>(b.services->stateDependencies());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.state.reset();
    b.services.reset();
    return 0;
}
