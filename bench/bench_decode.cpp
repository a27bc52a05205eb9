// Decode-and-render cost per second of audio, as times real time on one
// core, and the time from "play" to the first frame written to the device.
//
// Files come from VESK_BENCH_DECODE_DIR (flac44.flac, mp3.mp3, aac.m4a,
// flac192.flac, as bench/compare-decode writes them); without it they are
// generated with the ffmpeg tool into a private temporary folder.

#include "core/VeskAppFolders.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskSpscRing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct BenchFile {
    const char* name;
    QStringList encode; // ffmpeg arguments after the lavfi input
};

const BenchFile kFiles[] = {
    {"flac44.flac", {"-ar", "44100", "-ac", "2", "-c:a", "flac"}},
    {"mp3.mp3", {"-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "256k"}},
    {"aac.m4a", {"-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "256k"}},
    {"flac192.flac", {"-ar", "192000", "-ac", "2", "-sample_fmt", "s32", "-c:a", "flac"}},
};

QString benchFolder()
{
    static QTemporaryDir generated(vesk::VeskAppFolders::privateTemporaryDirectory().valueOr(QDir::tempPath())
        + QStringLiteral("/bench-decode-XXXXXX"));
    static const QString folder = [] {
        if (const char* given = std::getenv("VESK_BENCH_DECODE_DIR"))
            return QString::fromLocal8Bit(given);
        for (const BenchFile& file : kFiles) {
            QStringList arguments{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=30,aformat=channel_layouts=stereo"};
            arguments << file.encode << generated.path() + "/" + QLatin1String(file.name);
            QProcess ffmpeg;
            ffmpeg.start("ffmpeg", arguments);
            ffmpeg.waitForFinished(300000);
        }
        return generated.path();
    }();
    return folder;
}

// Decode to float (at `outputRate`, 0: the source's own, as an output at the
// file's rate plays it), through the ring the output thread reads, and the
// volume stage: everything but the device write.
void BM_DecodeAndRender(benchmark::State& state, const char* name, int outputRate)
{
    const QUrl url = QUrl::fromLocalFile(benchFolder() + "/" + QLatin1String(name));
    double audioSeconds = 0;
    std::vector<float> chunk;
    std::vector<float> out;
    for (auto _ : state) {
        auto decoder = vesk::ffmpeg::FfmpegAudioDecoder::open(url);
        if (!decoder.ok()) {
            state.SkipWithError(decoder.error().message.toUtf8().constData());
            return;
        }
        if (outputRate > 0 && !(*decoder)->setOutputFormat(outputRate, (*decoder)->outputChannels()).ok()) {
            state.SkipWithError("the output format was refused");
            return;
        }
        const int channels = (*decoder)->outputChannels();
        const int rate = (*decoder)->outputSampleRate();
        constexpr int kFrames = 4096;
        chunk.resize(size_t(kFrames) * channels);
        out.resize(chunk.size());
        vesk::VeskSpscRing<float> ring(size_t(kFrames) * channels * 4);
        int64_t frames = 0;
        for (;;) {
            auto got = (*decoder)->read(chunk.data(), kFrames);
            if (!got.ok() || *got == 0)
                break;
            const size_t samples = size_t(*got) * channels;
            ring.write(chunk.data(), samples);
            ring.read(out.data(), samples);
            for (size_t i = 0; i < samples; ++i)
                out[i] *= 0.9f;
            benchmark::DoNotOptimize(out.data());
            frames += *got;
        }
        audioSeconds += double(frames) / rate;
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["audio_seconds"] = audioSeconds / double(state.iterations());
}

// From play() on a new item to the first frame written to ALSA's null device.
void BM_PlayToFirstFrame(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile(benchFolder() + "/flac44.flac");
    vesk::VeskMediaPlayer player;
    player.setOutputDevice("null");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        vesk::VeskPlayerItem item(url);
        player.replaceCurrentItem(&item);
        player.play();
        const int64_t before = player.outputFramesWritten();
        while (player.outputFramesWritten() <= before && item.status() != vesk::VeskPlayerItem::Status::Failed
            && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        player.pause();
        player.replaceCurrentItem(nullptr);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_DecodeAndRender, flac44, "flac44.flac", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndRender, mp3, "mp3.mp3", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndRender, aac, "aac.m4a", 0)->Unit(benchmark::kMillisecond);
// A high-rate file on a 44.1 kHz output: decoded and converted.
BENCHMARK_CAPTURE(BM_DecodeAndRender, flac192, "flac192.flac", 44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
