// Speed of the processing tap's DSP chain on stereo float audio, reported as
// "x_realtime": seconds of audio processed per second of CPU time of the
// benchmark's one thread. The chain runs as playback runs it: buffers of 512
// frames, and after each buffer the meter values are read as the meter
// polling reads them.
//
// BM_EqualizerConfigure times one change of the equalizer's curve as the
// render thread takes it over: the solve for the filter gains, the new
// coefficients and the memories carried over for every channel.
//
// Without input the audio is a generated mix of sines; with the environment
// variable VESK_DSP_INPUT naming a file of raw interleaved stereo 32-bit
// float samples (what bench/compare-dsp writes), the 44.1 kHz cases process
// that file instead, so the result compares with other tools run on it.
#include "playback/AudioDSPConfiguration.h"
#include "playback/VeskEqualizerPreset.h"
#include "playback/tap/EqualizerStage.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

using namespace vesk;

namespace {

constexpr int kChannels = 2;
constexpr int kBufferFrames = 512;
constexpr double kGeneratedSeconds = 10.0;

std::vector<float> generatedAudio(double rate)
{
    const size_t frames = static_cast<size_t>(kGeneratedSeconds * rate);
    std::vector<float> samples(frames * kChannels);
    for (size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        const double v = 0.2 * std::sin(2 * std::numbers::pi * 55 * t)
            + 0.15 * std::sin(2 * std::numbers::pi * 440 * t)
            + 0.1 * std::sin(2 * std::numbers::pi * 3520 * t);
        samples[f * 2] = static_cast<float>(v);
        samples[f * 2 + 1] = static_cast<float>(-v * 0.9);
    }
    return samples;
}

std::vector<float> audioFor(double rate)
{
    const char* path = std::getenv("VESK_DSP_INPUT");
    if (path == nullptr || rate != 44100.0)
        return generatedAudio(rate);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = in.tellg();
    in.seekg(0);
    std::vector<float> samples(static_cast<size_t>(bytes) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    samples.resize(samples.size() - samples.size() % kChannels);
    return samples;
}

AudioDSPConfiguration equalizerOnly()
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = preampDB(VeskEqualizerPreset::rock);
    c.equalizerBandGainsDB = bandGainsDB(VeskEqualizerPreset::rock); // all 31 bands active
    return c;
}

AudioDSPConfiguration fullChain()
{
    AudioDSPConfiguration c = equalizerOnly();
    c.crossfeedEnabled = true;
    c.crossfeedAmount = 0.5f;
    c.ditherEnabled = true;
    c.ditherTargetBitDepth = 16;
    c.noiseShaping = 0.5f;
    c.channelMixerEnabled = true;
    c.channelGainsDB = {-1, -1, 0, 0, 0, 0, 0, 0};
    return c;
}

void runChain(benchmark::State& state, const AudioDSPConfiguration& config)
{
    const double rate = static_cast<double>(state.range(0));
    const std::vector<float> source = audioFor(rate);
    std::vector<float> work = source;
    VeskAudioMeterTap tap;
    tap.configureDSP(config);
    tap.prepare(VeskAudioFormat {rate, kChannels, VeskSampleFormat::Float32}, kBufferFrames);
    tap.setMeteringEnabled(true);
    const int frames = static_cast<int>(work.size() / kChannels);
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        float meters = 0.0f;
        for (int start = 0; start < frames; start += kBufferFrames) {
            tap.process(work.data() + static_cast<size_t>(start) * kChannels,
                std::min(kBufferFrames, frames - start));
            meters += tap.leftRMS() + tap.rightRMS() + tap.consumeLeftPeak() + tap.consumeRightPeak();
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(meters);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        frames / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["audio_seconds"] = frames / rate;
}

void BM_FullChain(benchmark::State& state) { runChain(state, fullChain()); }
void BM_EqualizerOnly(benchmark::State& state) { runChain(state, equalizerOnly()); }

std::array<float, kEqualizerBandCount> gainsOf(VeskEqualizerPreset preset)
{
    const QList<float> list = bandGainsDB(preset);
    std::array<float, kEqualizerBandCount> gains {};
    std::copy(list.begin(), list.end(), gains.begin());
    return gains;
}

void BM_EqualizerConfigure(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto rock = gainsOf(VeskEqualizerPreset::rock);
    const auto bass = gainsOf(VeskEqualizerPreset::bassBooster);
    auto stage = std::make_unique<tap::EqualizerStage>();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        stage->configure(-3.0f, flip ? rock : bass, rate);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_FullChain)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualizerOnly)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualizerConfigure)->Arg(44100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
