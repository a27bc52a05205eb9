#pragma once

#include "FfmpegHandles.h"

#include <optional>

namespace vesk::ffmpeg {

// The sample-rate converter engines of libswresample, best first.
enum class ResamplerEngine { soxr, swr };

struct OpenedResampler {
    ResamplerPtr context;                       // null on failure
    ResamplerEngine engine = ResamplerEngine::soxr;
    int status = 0;                             // FFmpeg's status; negative on failure
};

// A converter to interleaved 32-bit float at `outRate` and `outLayout`,
// initialized. Where the rates differ it keeps the passband flat within
// 0.01 dB up to 20 kHz and attenuates everything above the lower of the two
// Nyquist frequencies by more than 120 dB: libsoxr at 28-bit precision, or,
// where libswresample was built without libsoxr, its own engine with a long
// Kaiser-windowed filter. Output is aligned with the input (no added
// latency) and a flush returns the tail. `only` restricts the choice to one
// engine. Any thread.
OpenedResampler openResampler(const AVChannelLayout& outLayout, int outRate,
    const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
    std::optional<ResamplerEngine> only = std::nullopt);

} // namespace vesk::ffmpeg
