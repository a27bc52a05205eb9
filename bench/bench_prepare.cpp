// Converting the formats the player cannot open: a 5-minute stereo DSD64
// DSF (1 kHz left, 15 kHz right) and a 5-minute WavPack file, each to the
// float CAF the player reads; then a second play of the DSF, which finds its
// converted file in the cache, timed to its first decoded frame.
//
// The sources are made once in $VESK_BENCH_PREPARE_DIR (the WavPack file by
// bench/compare-prepare, which also times the ffmpeg command on them).

#include "../tests/support/DsdTone.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegPcmConverter.h"
#include "state/preparedaudio/PreparedAudioCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace vesk;

constexpr int kSeconds = 300;
constexpr int kDsd64Rate = 2'822'400;

QString g_folder;

QString dsfPath()
{
    return g_folder + QStringLiteral("/tones.dsf");
}

// The levels, in dB, of the two channels of a stereo float CAF: the data
// chunk follows the header, 32-bit little-endian floats, interleaved.
std::pair<double, double> channelLevelsDb(const QString& caf)
{
    QFile file(caf);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray bytes = file.readAll();
    qsizetype at = 8; // "caff", version, flags
    while (at + 12 <= bytes.size()) {
        const QByteArray type = bytes.mid(at, 4);
        qint64 size = 0;
        for (int i = 0; i < 8; ++i)
            size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
        at += 12;
        if (type == "data") {
            at += 4; // edit count
            double sums[2] = {0, 0};
            qint64 frames = 0;
            for (qsizetype p = at; p + 8 <= bytes.size(); p += 8, ++frames) {
                float left = 0;
                float right = 0;
                std::memcpy(&left, bytes.constData() + p, 4);
                std::memcpy(&right, bytes.constData() + p + 4, 4);
                sums[0] += double(left) * left;
                sums[1] += double(right) * right;
            }
            if (frames == 0)
                return {0, 0};
            return {10 * std::log10(sums[0] / frames), 10 * std::log10(sums[1] / frames)};
        }
        if (size < 0)
            break;
        at += size;
    }
    return {0, 0};
}

void convert(benchmark::State& state, const QString& source, bool measureTones)
{
    if (!QFileInfo::exists(source)) {
        state.SkipWithError("source missing");
        return;
    }
    const QString target = source + QStringLiteral(".caf");
    for (auto _ : state) {
        QFile::remove(target);
        auto converted = ffmpeg::FfmpegPcmConverter::convertToCaf(source, target, {});
        if (!converted) {
            state.SkipWithError(converted.error().message.toStdString().c_str());
            return;
        }
    }
    if (measureTones) {
        const auto [low, high] = channelLevelsDb(target);
        state.counters["hf_loss_db"] = std::abs(low - high);
    }
}

void BM_ConvertDsf(benchmark::State& state)
{
    convert(state, dsfPath(), true);
}

void BM_ConvertWavPack(benchmark::State& state)
{
    convert(state, g_folder + QStringLiteral("/tones.wv"), false);
}

// A second play of the DSF: its cache file is found and decoded to the first
// frame (conversion once beforehand, outside the timing).
void BM_CachedFirstFrame(benchmark::State& state)
{
    const QString cacheFolder = g_folder + QStringLiteral("/cache");
    QDir().mkpath(cacheFolder);
    auto target = PreparedAudioCache::locate(dsfPath(), cacheFolder, {});
    if (!target) {
        state.SkipWithError(target.error().message.toStdString().c_str());
        return;
    }
    if (target->cachedFileSize == 0 && !ffmpeg::FfmpegPcmConverter::convertToCaf(target->sourcePath, target->cachePath, {})) {
        state.SkipWithError("conversion failed");
        return;
    }
    std::vector<float> frame(4096 * 2);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto found = PreparedAudioCache::locate(dsfPath(), cacheFolder, {});
        if (!found || found->cachedFileSize == 0) {
            state.SkipWithError("no cached file");
            return;
        }
        auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(found->cachePath));
        if (!decoder) {
            state.SkipWithError(decoder.error().message.toStdString().c_str());
            return;
        }
        auto read = (*decoder)->read(frame.data(), 4096);
        benchmark::DoNotOptimize(read);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(BM_ConvertDsf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertWavPack)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CachedFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    g_folder = qEnvironmentVariable("VESK_BENCH_PREPARE_DIR");
    if (g_folder.isEmpty())
        g_folder = temporary.path();
    if (!QFileInfo::exists(dsfPath())) {
        test::DsdTone tone;
        tone.dsdRate = kDsd64Rate;
        // Whole 4096-byte blocks: a multiple of 32768 bits per channel.
        tone.bitsPerChannel = (qint64(kDsd64Rate) * kSeconds / 32768 + 1) * 32768;
        tone.frequencies = {1000.0, 15000.0};
        if (!test::writeDsf(dsfPath(), tone))
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
