#pragma once

#include <cstdint>

namespace vesk::tap {

// RMS and largest magnitude of one channel of a buffer, on the -1 ... +1
// scale (16-bit samples divided by 32768). Non-finite samples make the RMS
// non-finite and are ignored by the peak; an empty range reads 0, 0.
struct LevelMeasurement {
    float rms = 0.0f;
    float peak = 0.0f;
};

LevelMeasurement measureLevels(const float* samples, int count, int stride);
LevelMeasurement measureLevels(const int16_t* samples, int count, int stride);

// Channels 0 and 1 of `frames` interleaved frames of `stride` (at least 2)
// samples, in one pass; the same results as two calls of measureLevels.
struct StereoLevels {
    LevelMeasurement left;
    LevelMeasurement right;
};
StereoLevels measureFrontPair(const float* samples, int frames, int stride);

} // namespace vesk::tap
