// Converting a batch of FLAC files to AAC (256 kbit/s) and to ALAC with
// AudioBatchConverter::convertBatch on every core.
//
// The sources are in $VESK_BENCH_CONVERSION_DIR/src (made by
// bench/compare-conversion, which also times the ffmpeg command on them);
// the outputs go to $VESK_BENCH_CONVERSION_DIR/ours/aac and .../ours/alac,
// emptied before each run.

#include "conversion/AudioBatchConverter.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;

QString g_folder;

void convertAll(benchmark::State& state, AudioConversionFormat::Kind kind, const QString& subfolder)
{
    const QDir sourceDir(g_folder + QStringLiteral("/src"));
    QList<QString> sources;
    for (const QString& name : sourceDir.entryList({QStringLiteral("*.flac")}, QDir::Files, QDir::Name))
        sources << sourceDir.filePath(name);
    const QString out = g_folder + QStringLiteral("/ours/") + subfolder;
    const AudioConversionOptions options{{kind}, 16, 256, false};
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        state.ResumeTiming();
        const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch(sources, out, options);
        for (const AudioConversionResult& result : results)
            failures += result.isFailure() ? 1 : 0;
        failures += int(sources.size() - results.size());
    }
    state.counters["files"] = double(sources.size());
    state.counters["failures"] = failures;
}

void BM_ConvertBatchAac(benchmark::State& state)
{
    convertAll(state, AudioConversionFormat::Kind::aac, QStringLiteral("aac"));
}

void BM_ConvertBatchAlac(benchmark::State& state)
{
    convertAll(state, AudioConversionFormat::Kind::alac, QStringLiteral("alac"));
}

} // namespace

BENCHMARK(BM_ConvertBatchAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertBatchAlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_folder = qEnvironmentVariable("VESK_BENCH_CONVERSION_DIR");
    if (g_folder.isEmpty()) {
        std::fprintf(stderr, "Set VESK_BENCH_CONVERSION_DIR (bench/compare-conversion does).\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
