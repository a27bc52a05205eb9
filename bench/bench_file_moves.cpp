// The journal of moved files over a large library: an Organize Move of
// 250,000 songs written down as one step, then 100 renames in a watched
// folder, one pair each. After each move the places that name files save,
// and (unless VESK_BENCH_FILE_MOVES_FORGET=0, as a program that forgets
// moves only at its next start) the journal forgets what they all hold.
// Simulated at the journal itself: the records and queues that follow the
// moves are left out, so the figures are the journal's own.
//
// The run is named by its manifest, as the program writes it down (set
// VESK_BENCH_FILE_MOVES_LISTED=1 to list its pairs in the journal).
//
// Counters: organize_ms (writing the run's move down), bytes_saved (the file
// once every place saved after the run), rename_worst_ms and rename_p99_ms
// (the main thread's longest stall per rename: the rename written down and
// the forgetting of the one before), bytes_end (the file after the last
// rename was saved everywhere). Goals: bytes_saved < 1 MB, rename_worst_ms
// under 16 ms.

#include "state/moves/FileMoveJournal.h"

#include "BenchStallWatch.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

constexpr int kOrganizedSongs = 250'000;
constexpr int kRenames = 100;

QString songPath(const QString& root, int n)
{
    return QStringLiteral("%1/Artist %2/Album %3/%4 The Title Of Song Number %5.flac")
        .arg(root)
        .arg(n % 4000, 4, 10, QLatin1Char('0'))
        .arg(n % 25000, 5, 10, QLatin1Char('0'))
        .arg(n % 20 + 1, 2, 10, QLatin1Char('0'))
        .arg(n, 6, 10, QLatin1Char('0'));
}

// A rewrite due or under way finishes (where the journal rewrites on a pool
// thread).
template <typename Journal>
void settle(Journal& journal)
{
    if constexpr (requires { journal.waitForRewrite(); })
        journal.waitForRewrite();
    QCoreApplication::processEvents();
}

// The run written down as the program does: named by its manifest where
// the journal can, listed pair by pair otherwise.
template <typename Journal>
qint64 noteRun(Journal& journal, const FileMoveStep& run)
{
    FileMoveJournalEntry entry;
    entry.steps = {run};
    if constexpr (requires { entry.organizerManifest; }) {
        if (qEnvironmentVariable("VESK_BENCH_FILE_MOVES_LISTED") != QStringLiteral("1")) {
            entry.organizerManifest = QStringLiteral("/bench/Music/Vesk-Organization-Manifest.json");
            entry.organizerDigest = FileMoveJournal::organizerStepDigest(run);
        }
    }
    return journal.note(entry).sequence;
}

bool forgetting()
{
    return qEnvironmentVariable("VESK_BENCH_FILE_MOVES_FORGET") != QStringLiteral("0");
}

void BM_OrganizeThenRenames(benchmark::State& s)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/FileMoves.json");
    const QString music = folder.path() + QStringLiteral("/Music");
    FileMoveStep run;
    run.pairs.reserve(kOrganizedSongs);
    for (int n = 0; n < kOrganizedSongs; ++n)
        run.pairs.append({songPath(music + QStringLiteral("/Unsorted"), n), songPath(music + QStringLiteral("/Organized"), n)});

    for (auto _ : s) {
        QFile::remove(path);
        FileMoveJournal journal(path);
        bench::StallWatch watch;
        watch.start();

        QElapsedTimer timer;
        timer.start();
        watch.turn();
        const qint64 organized = noteRun(journal, run);
        watch.turn();
        const double organizeMs = double(timer.nsecsElapsed()) / 1e6;
        // Every place saved the run.
        if (forgetting())
            journal.forgetFollowedUpTo(organized);
        watch.turn();
        settle(journal);
        const qint64 savedBytes = QFileInfo(path).size();

        std::vector<double> stalls;
        for (int r = 0; r < kRenames; ++r) {
            const QString from = songPath(music + QStringLiteral("/Organized"), r * 7);
            const QString to = from.chopped(5) + QStringLiteral(" (renamed).flac");
            QElapsedTimer rename;
            rename.start();
            watch.turn();
            const qint64 sequence = journal.note({FileMoveStep{{{from, to}}}}, {music}, false).sequence;
            watch.turn();
            double longest = double(rename.nsecsElapsed()) / 1e6;
            if (qEnvironmentVariableIsSet("VESK_BENCH_FILE_MOVES_TRACE"))
                std::printf("note %.2f\n", longest);
            QCoreApplication::processEvents();
            // The places saved the rename.
            rename.restart();
            watch.turn();
            if (forgetting())
                journal.forgetFollowedUpTo(sequence);
            watch.turn();
            if (qEnvironmentVariableIsSet("VESK_BENCH_FILE_MOVES_TRACE"))
                std::printf("forget %.2f\n", double(rename.nsecsElapsed()) / 1e6);
            longest = std::max(longest, double(rename.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            stalls.push_back(longest);
        }
        settle(journal);
        const double worstLoopMs = watch.stop();
        std::sort(stalls.begin(), stalls.end());
        const double worst = stalls.back();
        const double p99 = stalls[size_t(double(stalls.size() - 1) * 0.99)];
        const qint64 endBytes = QFileInfo(path).size();

        s.counters["organize_ms"] = organizeMs;
        s.counters["bytes_saved"] = double(savedBytes);
        s.counters["rename_worst_ms"] = worst;
        s.counters["rename_p99_ms"] = p99;
        s.counters["loop_worst_ms"] = worstLoopMs;
        s.counters["bytes_end"] = double(endBytes);
        std::printf("forget=%d organize_ms=%.1f bytes_saved=%lld rename_worst_ms=%.2f rename_p99_ms=%.2f "
                    "bytes_end=%lld\n",
            forgetting() ? 1 : 0, organizeMs, static_cast<long long>(savedBytes), worst, p99,
            static_cast<long long>(endBytes));
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(BM_OrganizeThenRenames)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
