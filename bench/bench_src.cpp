// Mastering sample-rate conversion, file to file, as times real time (the
// render decodes on a second thread, so it uses up to two cores): the
// veryHigh and mastering profiles from 44.1 kHz to 48 kHz (a 24-bit FLAC of
// pink noise), and the mastering profile from 96 kHz to 44.1 kHz (a float WAV
// sweep). Each run writes its output into the folder,
// where bench/compare-src measures it.
//
// Files come from VESK_BENCH_SRC_DIR (pink.flac, sweep.wav, as
// bench/compare-src writes them); outputs are "<file>-<profile>.caf" there.

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "studio/VeskMasteringSRC.h"

#include <QCoreApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QString benchFolder()
{
    const char* given = std::getenv("VESK_BENCH_SRC_DIR");
    return given ? QString::fromLocal8Bit(given) : QString();
}

double secondsOf(const QString& path)
{
    auto decoder = vesk::ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!decoder || (*decoder)->source().sampleRate <= 0)
        return 0;
    return double((*decoder)->source().lengthFrames) / (*decoder)->source().sampleRate;
}

void BM_Render(benchmark::State& state, const char* file, vesk::VeskSRCProfile profile, double rate)
{
    if (benchFolder().isEmpty()) {
        state.SkipWithError("VESK_BENCH_SRC_DIR is not set; run bench/compare-src");
        return;
    }
    const QString source = benchFolder() + "/" + QLatin1String(file) + ".";
    const QString input = source + (QLatin1String(file) == QLatin1String("sweep") ? "wav" : "flac");
    const QString output = benchFolder() + "/" + QLatin1String(file) + "-" + vesk::rawValue(profile) + ".caf";
    const double seconds = secondsOf(input);
    const auto configuration = vesk::VeskSRCConfiguration::make(profile, vesk::VeskSRCPhase::linear, rate, 95, 120);
    vesk::VeskMasteringSRC converter;
    double audioSeconds = 0;
    for (auto _ : state) {
        vesk::VeskStatus rendered = converter.render(input, output, configuration);
        if (!rendered) {
            state.SkipWithError(rendered.error().message.toUtf8().constData());
            return;
        }
        audioSeconds += seconds;
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_Render, pink_veryHigh, "pink", vesk::VeskSRCProfile::veryHigh, 48'000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Render, pink_mastering, "pink", vesk::VeskSRCProfile::mastering, 48'000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Render, sweep_mastering, "sweep", vesk::VeskSRCProfile::mastering, 44'100)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
