#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace vesk::test {

inline constexpr int kBufferFrames = 512;

// A tap prepared for `channels` interleaved channels at `rate`, configured
// with `config`.
inline std::unique_ptr<VeskAudioMeterTap> preparedTap(const AudioDSPConfiguration& config,
    double rate = 44100.0, int channels = 2, VeskSampleFormat format = VeskSampleFormat::Float32)
{
    auto tap = std::make_unique<VeskAudioMeterTap>();
    tap->configureDSP(config);
    tap->prepare(VeskAudioFormat {rate, channels, format}, kBufferFrames);
    return tap;
}

// Runs a whole interleaved signal through the tap, one buffer at a time.
template<typename Sample>
void runThrough(VeskAudioMeterTap& tap, std::vector<Sample>& samples, int channels)
{
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int start = 0; start < frames; start += kBufferFrames) {
        const int count = std::min(kBufferFrames, frames - start);
        tap.process(samples.data() + static_cast<size_t>(start) * channels, count);
    }
}

// `frames` frames of a sine on the listed channels (others silent).
inline std::vector<float> sineFrames(double frequency, double rate, int frames, int channels,
    double amplitude, std::vector<int> onChannels = {0, 1})
{
    std::vector<float> out(static_cast<size_t>(frames) * channels, 0.0f);
    for (int f = 0; f < frames; ++f) {
        const float v = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * f / rate));
        for (int c : onChannels)
            if (c < channels)
                out[static_cast<size_t>(f) * channels + c] = v;
    }
    return out;
}

// Amplitude of the `frequency` component of one channel over frames
// [from, from + count), by correlation with a sine and a cosine.
inline double amplitudeAt(const std::vector<float>& samples, int channels, int channel,
    int from, int count, double frequency, double rate)
{
    double s = 0.0;
    double c = 0.0;
    for (int i = from; i < from + count; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * i / rate;
        const double x = samples[static_cast<size_t>(i) * channels + channel];
        s += x * std::sin(phase);
        c += x * std::cos(phase);
    }
    return 2.0 * std::hypot(s, c) / count;
}

inline double toDB(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace vesk::test
