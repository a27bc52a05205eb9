// Writes the same six tag edits (title, artist, album, year, track,
// comment) into every MP3 and every FLAC file of the folders named by
// VESK_BENCH_TAGS_DIR ("mp3/" and "flac/" inside it), once, with backups
// off. bench/compare-tags makes the files and times the other writers.

#include "library/LibraryTrackRecord.h"
#include "tags/VeskMetadataWriter.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace vesk;

namespace {

QStringList filesIn(const char* kind)
{
    const char* root = std::getenv("VESK_BENCH_TAGS_DIR");
    if (!root)
        return {};
    const QDir folder(QString::fromLocal8Bit(root) + QLatin1Char('/') + QLatin1String(kind));
    QStringList paths;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

void writeAll(benchmark::State& state, const char* kind)
{
    const QStringList paths = filesIn(kind);
    if (paths.isEmpty()) {
        state.SkipWithError("VESK_BENCH_TAGS_DIR has no files to write");
        return;
    }
    VeskMetadataWriter writer;
    int failed = 0;
    for (auto _ : state) {
        const VeskMetadataWriter::Batch batch = writer.batch();
        for (qsizetype i = 0; i < paths.size(); ++i) {
            LibraryTrackRecord record;
            record.path = paths.at(i);
            record.title = QStringLiteral("Edited title %1").arg(i);
            record.artist = QStringLiteral("Edited Artist");
            record.album = QStringLiteral("Edited Album");
            record.year = 2021;
            record.trackNumber = int(i % 20) + 1;
            record.comment = QStringLiteral("Edited comment");
            if (!writer.writeTags(record, std::nullopt, false).succeeded)
                ++failed;
        }
    }
    state.counters["files"] = double(paths.size());
    state.counters["failed"] = failed;
}

void BM_WriteTagsMP3(benchmark::State& state)
{
    writeAll(state, "mp3");
}

void BM_WriteTagsFLAC(benchmark::State& state)
{
    writeAll(state, "flac");
}

} // namespace

BENCHMARK(BM_WriteTagsMP3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTagsFLAC)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
