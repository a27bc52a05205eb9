// Library organization: a move within one file system and a copy, as a
// Google Benchmark over a small generated library, and as commands that
// bench/compare-organize drives over a large one:
//   bench_organize make-library DIR N     N files of 128-512 random KiB
//   bench_organize plan LIB ROOT          NUL-separated source/destination pairs
//   bench_organize organize LIB ROOT move|copy
//   bench_organize recover
//   bench_organize undo MANIFEST
// The records follow from the file names, so that every command sees the
// same library.

#include "library/LibraryTrackRecord.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationTemplate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace vesk;

namespace {

// Fills a folder with generated files, derives track records from the file names alone, and runs
// those records through the library organizer. The benchmark loop does this in one process,
// putting moved files back after each round. The commands in main do one step per process, so what
// they share lies on disk: the folder's file names, and the manifest whose path organize prints
// and undo takes. Planning and organizing render the same pattern, which keeps their destinations
// comparable.
const QString kPattern = QString::fromLatin1(kDefaultOrganizationPattern);

// The fixed seed makes sizes and contents repeat from run to run for the same count. Files of the
// same name are overwritten, but higher-numbered ones from an earlier, larger run stay and are
// picked up by recordsOf.
void makeLibrary(const QString& folder, int count)
{
    QDir().mkpath(folder);
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> kibibytes(128, 512);
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.resize(qsizetype(kibibytes(random)) * 1024);
        // Sizes are whole KiB and so divide by 8: filling 64-bit words leaves no tail. The
        // smallest file, 128 KiB, takes 16384 words.
        auto* words = reinterpret_cast<quint64*>(bytes.data());
        for (qsizetype w = 0; w < bytes.size() / 8; ++w)
            words[w] = random();
        // Padding to five digits makes name order equal number order up to 99999; 42 becomes
        // file00042.mp3.
        QFile file(folder + QStringLiteral("/file%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
}

// "fileNNNNN.mp3": artist NNNNN % 40, album NNNNN % 400, track NNNNN % 20.
QList<LibraryTrackRecord> recordsOf(const QString& folder)
{
    QList<LibraryTrackRecord> records;
    const QStringList names = QDir(folder).entryList({QStringLiteral("file*.mp3")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // Cuts the four characters of "file" and the four of ".mp3": "file00427.mp3" gives 427,
        // hence Artist 27, Album 27, track 7. File 27 gets the same three values, so only the
        // title tells the two apart.
        const int n = name.mid(4, name.size() - 8).toInt();
        LibraryTrackRecord record;
        record.path = folder + QLatin1Char('/') + name;
        record.id = record.path;
        record.artist = QStringLiteral("Artist %1").arg(n % 40);
        record.album = QStringLiteral("Album %1").arg(n % 400);
        record.title = QStringLiteral("Title %1").arg(n);
        record.trackNumber = n % 20;
        records.append(record);
    }
    return records;
}

int organizeCommand(const QString& library, const QString& root, bool move)
{
    const QList<LibraryTrackRecord> records = recordsOf(library);
    // Started after the records are listed, so the seconds cover the organizer's work alone.
    QElapsedTimer timer;
    timer.start();
    const VeskOrganizationRunResult result = VeskLibraryOrganizer().organize(records, root, kPattern, move, false);
    std::printf("{\"seconds\": %.3f, \"files\": %lld, \"manifest\": \"%s\", \"error\": \"%s\"}\n",
        double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(result.files.size()),
        qPrintable(result.manifestPath), result.error ? qPrintable(result.error->message) : "");
    return result.ok() ? 0 : 1;
}

int planCommand(const QString& library, const QString& root)
{
    for (const LibraryTrackRecord& record : recordsOf(library)) {
        const QString destination = root + QLatin1Char('/') + renderTemplate(kPattern, record) + QStringLiteral(".mp3");
        // The extra byte is the terminating null that QByteArray keeps behind its data; it serves
        // as the separator and also follows the last path.
        std::fwrite(QFile::encodeName(record.path).constData(), 1, QFile::encodeName(record.path).size() + 1, stdout);
        std::fwrite(QFile::encodeName(destination).constData(), 1, QFile::encodeName(destination).size() + 1, stdout);
    }
    return 0;
}

int undoCommand(const QString& manifest)
{
    VeskLibraryOrganizer organizer;
    // Ignores the path it is given and recovers every unfinished run, then reports the first error
    // among them. Both returns are spelled as VeskStatus because the lambda's return type is
    // deduced and must agree.
    organizer.setRecoveryHook([](const QString&) {
        for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns())
            if (run.error)
                return VeskStatus(*run.error);
        return VeskStatus();
    });
    QElapsedTimer timer;
    timer.start();
    const VeskResult<VeskOrganizationUndoReport> report = organizer.undo(manifest);
    std::printf("{\"seconds\": %.3f, \"restored\": %lld, \"error\": \"%s\"}\n", double(timer.nsecsElapsed()) / 1e9,
        report ? static_cast<long long>(report->restoredCount + report->removedCount) : 0LL,
        report ? "" : qPrintable(report.error().message));
    return report ? 0 : 1;
}

int recoverCommand()
{
    // A failed run does not end the loop: each run is printed and any failure makes the exit code
    // 1. With nothing to recover, it prints nothing and returns 0.
    int failures = 0;
    for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns()) {
        std::printf("%s: %lld files%s%s\n", qPrintable(run.manifestPath), static_cast<long long>(run.files.size()),
            run.error ? ", " : "", run.error ? qPrintable(run.error->message) : "");
        failures += run.error ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}

void organizeBenchmark(benchmark::State& state, bool move)
{
    QTemporaryDir scratch;
    const QString library = scratch.path() + QStringLiteral("/library");
    makeLibrary(library, int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new root per round (root0, root1, ...) means no round meets the destinations of an
        // earlier one.
        const QString root = scratch.path() + QStringLiteral("/root%1").arg(round++);
        const QList<LibraryTrackRecord> records = recordsOf(library);
        state.ResumeTiming();
        const VeskOrganizationRunResult result = VeskLibraryOrganizer().organize(records, root, kPattern, move, false);
        if (!result.ok())
            state.SkipWithError(qPrintable(result.error->message));
        state.PauseTiming();
        // Put the files back for the next round.
        if (move)
            (void)VeskLibraryOrganizer().undo(result.manifestPath);
        // Must follow the undo: after a move, this folder holds the library's files until they are
        // put back.
        QDir(root).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
}

void BM_OrganizeMove(benchmark::State& state)
{
    organizeBenchmark(state, true);
}

void BM_OrganizeCopy(benchmark::State& state)
{
    organizeBenchmark(state, false);
}

} // namespace

// Wall-clock time is reported because waiting for the disk does not count as CPU time.
BENCHMARK(BM_OrganizeMove)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OrganizeCopy)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The sizes compared below include the command word. With no arguments, value(0) is an empty
    // string; that, an unknown command or a wrong count falls through to the benchmarks.
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    if (command == QLatin1String("make-library") && arguments.size() == 3) {
        makeLibrary(QDir(arguments.at(1)).absolutePath(), arguments.at(2).toInt());
        return 0;
    }
    if (command == QLatin1String("plan") && arguments.size() == 3)
        return planCommand(QDir(arguments.at(1)).absolutePath(), QDir(arguments.at(2)).absolutePath());
    // Any last word other than "move" means copy.
    if (command == QLatin1String("organize") && arguments.size() == 4)
        return organizeCommand(QDir(arguments.at(1)).absolutePath(), QDir(arguments.at(2)).absolutePath(),
            arguments.at(3) == QLatin1String("move"));
    if (command == QLatin1String("recover"))
        return recoverCommand();
    if (command == QLatin1String("undo") && arguments.size() == 2)
        return undoCommand(QFileInfo(arguments.at(1)).absoluteFilePath());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
