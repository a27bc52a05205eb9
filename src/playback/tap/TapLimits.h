#pragma once

#include <cmath>

namespace vesk::tap {

// Channels the chain keeps filter, noise-shaping and dither state for; any
// channel past these passes through untouched.
inline constexpr int kMaxProcessedChannels = 128;

// Sample rate assumed when a format's rate is missing or implausible.
inline constexpr double kFallbackSampleRateHz = 48000.0;
inline constexpr double kMinSampleRateHz = 8000.0;

inline double usableSampleRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= kMinSampleRateHz ? sampleRate
                                                                      : kFallbackSampleRateHz;
}

} // namespace vesk::tap
