// The DSD and analysis services on the files bench/compare-dsd-waveform
// makes in $VESK_BENCH_DSD_DIR (each run once, on one core):
//   BM_DsdToPcm      tones.dsf (2 min DSD64 stereo) to 176.4 kHz float CAF
//                    at playback quality, as pcm.caf
//   BM_DoPExport     dop.dsf (30 s DSD64 stereo) to dop-DoP.wav
//   BM_WaveformFlac  a 2048-point envelope of hour.flac, written as flac.envelope
//   BM_WaveformMp3   the same of hour.mp3, as mp3.envelope
//   BM_AuditDigest   the decoded-PCM digest of hour.flac, written as flac.digest
// The two DSF files are made here when missing, by the tests' sigma-delta
// modulator: tones.dsf with a -6 dB 1 kHz tone left and a -6 dB 20 kHz tone
// right; dop.dsf with 1 kHz and 3 kHz.

#include "../tests/support/DsdTone.h"
#include "../tests/support/WholeFile.h"

#include "analysis/VeskLibraryAuditService.h"
#include "analysis/VeskWaveformService.h"
#include "dsd/VeskDSDConverter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;

constexpr int kDsd64Rate = 2'822'400;

QString g_folder;

QString at(const char* name)
{
    return g_folder + QLatin1Char('/') + QLatin1String(name);
}

bool makeDsf(const QString& path, int seconds, std::vector<double> frequencies)
{
    if (QFileInfo::exists(path))
        return true;
    test::DsdTone tone;
    tone.dsdRate = kDsd64Rate;
    tone.bitsPerChannel = (qint64(kDsd64Rate) * seconds / 32768) * 32768;
    tone.frequencies = std::move(frequencies);
    return test::writeDsf(path, tone);
}

void BM_DsdToPcm(benchmark::State& state)
{
    VeskDSDConverter converter;
    for (auto _ : state) {
        const auto report = converter.convertToPCM(at("tones.dsf"), at("pcm.caf"), VeskDSDConverter::kPlaybackRate,
            VeskDSDConversionQuality::playback);
        if (!report.ok())
            state.SkipWithError(report.error().message.toUtf8().constData());
    }
}

void BM_DoPExport(benchmark::State& state)
{
    VeskDSDConverter converter;
    for (auto _ : state) {
        const auto report = converter.exportDoP(at("dop.dsf"), at("dop-DoP.wav"));
        if (!report.ok())
            state.SkipWithError(report.error().message.toUtf8().constData());
    }
}

void envelopeOf(benchmark::State& state, const char* source, const char* output)
{
    for (auto _ : state) {
        VeskWaveformService service; // a fresh cache: every run analyses
        const auto envelope = service.envelope(at(source), 2048);
        if (!envelope.ok()) {
            state.SkipWithError(envelope.error().message.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        test::writeWholeFile(at(output), QByteArray(reinterpret_cast<const char*>(envelope->samples.data()),
            qsizetype(envelope->samples.size() * sizeof(float))));
        state.ResumeTiming();
    }
}

void BM_WaveformFlac(benchmark::State& state)
{
    envelopeOf(state, "hour.flac", "flac.envelope");
}

void BM_WaveformMp3(benchmark::State& state)
{
    envelopeOf(state, "hour.mp3", "mp3.envelope");
}

void BM_AuditDigest(benchmark::State& state)
{
    for (auto _ : state) {
        const auto digest = VeskLibraryAuditService::decodedPCMDigest(at("hour.flac"));
        if (!digest.ok()) {
            state.SkipWithError(digest.error().message.toUtf8().constData());
            return;
        }
        test::writeWholeFile(at("flac.digest"), digest->toLatin1());
    }
}

BENCHMARK(BM_DsdToPcm)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DoPExport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveformFlac)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveformMp3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AuditDigest)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_folder = qEnvironmentVariable("VESK_BENCH_DSD_DIR");
    if (g_folder.isEmpty() || !makeDsf(at("tones.dsf"), 120, {1000.0, 20'000.0})
        || !makeDsf(at("dop.dsf"), 30, {1000.0, 3000.0})) {
        fprintf(stderr, "VESK_BENCH_DSD_DIR must name a writable folder (bench/compare-dsd-waveform sets it)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
