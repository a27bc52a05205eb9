// The playlist table over a 100,000-entry queue, painted offscreen:
//   Reset     the queued update after the queue changed: the rows are
//             decided again and the model and its view are reset (goal:
//             under 50 ms).
//   Scroll    a scroll from the top to the bottom, one screenful at a time,
//             each screenful painted (goal: under 16 ms per screenful;
//             counters give the time per screenful and rows per second).
//   Search    from the moment the search text is applied after its typing
//             pause until the table shows the result (goal: under 50 ms).
//             Warm reuses the folded texts of an earlier search, as typing
//             does; Cold is the first search of a table.

#include <state/appstate/AppState.h>
#include <state/appstate/StateServices.h>
#include <ui/playlist/PlaylistTableModel.h>
#include <ui/playlist/PlaylistTableView.h>

#include "BenchQueue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace vesk;

namespace {

constexpr int kTrackCount = 100000;
constexpr QSize kViewSize(320, 800);

QList<Track> makeQueue(unsigned seed)
{
    return bench::makeQueue({.trackCount = kTrackCount,
        .seed = seed,
        .numberedTitles = true,
        .someUnavailable = true,
        .trackNumberInFileName = false});
}

struct Fixture {
    Fixture()
    {
        queues[0] = makeQueue(1);
        queues[1] = makeQueue(2);
        services = std::make_unique<StateServices>();
        state = std::make_unique<AppState>(services->stateDependencies());
        state->replaceQueue(queues[0], 0);
    }
    QList<Track> queues[2];
    std::unique_ptr<StateServices> services;
    std::unique_ptr<AppState> state;
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

std::unique_ptr<PlaylistTableView> shownView()
{
    auto view = std::make_unique<PlaylistTableView>(*fixture().state, fixture().services->library());
    view->resize(kViewSize);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

// Waits for the queued table update and runs it, timed.
double runQueuedUpdate(PlaylistTableModel& model)
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    return timer.nsecsElapsed() / 1e9;
}

void BM_PlaylistTableReset(benchmark::State& benchmarkState)
{
    AppState& state = *fixture().state;
    state.clearPlaylistSearch();
    auto view = shownView();
    PlaylistTableModel& model = *view->playlistModel();
    int next = 1;
    for (auto _ : benchmarkState) {
        state.replaceQueue(fixture().queues[next], 0);
        next = 1 - next;
        benchmarkState.SetIterationTime(runQueuedUpdate(model));
        QCoreApplication::processEvents();
    }
    benchmarkState.counters["rows"] = model.rowCount();
}

void BM_PlaylistTableScroll(benchmark::State& benchmarkState)
{
    AppState& state = *fixture().state;
    state.clearPlaylistSearch();
    auto view = shownView();
    QCoreApplication::processEvents();
    QScrollBar* scroll = view->verticalScrollBar();
    const int page = view->viewport()->height();
    const int rowsPerPage = page / view->rowHeight(0);
    qint64 screenfuls = 0;
    double slowest = 0;
    double total = 0;
    for (auto _ : benchmarkState) {
        QElapsedTimer whole;
        whole.start();
        for (int value = 0; value <= scroll->maximum(); value += page) {
            QElapsedTimer timer;
            timer.start();
            scroll->setValue(value);
            view->viewport()->repaint();
            const double seconds = timer.nsecsElapsed() / 1e9;
            slowest = std::max(slowest, seconds);
            ++screenfuls;
        }
        const double seconds = whole.nsecsElapsed() / 1e9;
        total += seconds;
        benchmarkState.SetIterationTime(seconds);
        scroll->setValue(0);
    }
    benchmarkState.counters["screenfuls"] = double(screenfuls) / benchmarkState.iterations();
    benchmarkState.counters["ms_per_screenful"] = total * 1000.0 / double(screenfuls);
    benchmarkState.counters["slowest_screenful_ms"] = slowest * 1000.0;
    benchmarkState.counters["rows_per_s"] = double(screenfuls) * rowsPerPage / total;
}

// Types `text` and times from the end of the typing pause (the search text
// applied) to the table showing the result.
double timeSearch(AppState& state, PlaylistTableModel& model, const QString& text)
{
    QElapsedTimer timer;
    QEventLoop loop;
    const QMetaObject::Connection applied =
        QObject::connect(&state, &AppState::playlistSearchTextChanged, [&] { timer.start(); });
    const QMetaObject::Connection shown = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
        if (timer.isValid())
            loop.quit();
    });
    state.setPlaylistSearchInput(text);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(applied);
    QObject::disconnect(shown);
    return seconds;
}

void BM_PlaylistSearchAppliedWarm(benchmark::State& benchmarkState)
{
    AppState& state = *fixture().state;
    state.clearPlaylistSearch();
    auto view = shownView();
    PlaylistTableModel& model = *view->playlistModel();
    (void)timeSearch(state, model, QStringLiteral("river"));
    const QString texts[] = {QStringLiteral("night"), QStringLiteral("nigh"), QStringLiteral("blue rain"),
        QStringLiteral("artist:golden")};
    int next = 0;
    for (auto _ : benchmarkState) {
        benchmarkState.SetIterationTime(timeSearch(state, model, texts[next++ % 4]));
        QCoreApplication::processEvents();
    }
    benchmarkState.counters["rows"] = model.rowCount();
    state.clearPlaylistSearch();
}

void BM_PlaylistSearchAppliedCold(benchmark::State& benchmarkState)
{
    AppState& state = *fixture().state;
    int next = 0;
    for (auto _ : benchmarkState) {
        benchmarkState.PauseTiming();
        state.clearPlaylistSearch();
        auto view = shownView();
        benchmarkState.ResumeTiming();
        benchmarkState.SetIterationTime(timeSearch(state, *view->playlistModel(),
            next++ % 2 ? QStringLiteral("night") : QStringLiteral("blue rain")));
    }
    state.clearPlaylistSearch();
}

} // namespace

BENCHMARK(BM_PlaylistTableReset)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PlaylistTableScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PlaylistSearchAppliedWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);
BENCHMARK(BM_PlaylistSearchAppliedCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The state's preferences, library and caches of this run, never the
    // user's.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(variable)));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().state.reset();
    return 0;
}
