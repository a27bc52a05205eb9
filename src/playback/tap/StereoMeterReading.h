#pragma once

namespace vesk {

inline constexpr float kMeterFloorDB = -40.0f;

// What the stereo level meter shows. Levels and peaks are positions on a
// 40 dB scale (0 = -40 dB, 1 = 0 dB); decibels are the current RMS reading.
// Equality compares every field, floats numerically (NaN never equal).
struct StereoMeterReading {
    float leftLevel = 0.0f;
    float rightLevel = 0.0f;
    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
    float leftDecibels = kMeterFloorDB;
    float rightDecibels = kMeterFloorDB;
    bool leftClipping = false;
    bool rightClipping = false;

    bool operator==(const StereoMeterReading&) const = default;
};

} // namespace vesk
