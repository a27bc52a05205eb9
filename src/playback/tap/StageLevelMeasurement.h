#pragma once

namespace vesk::tap {

// Level of one channel of a block at one stage of a signal path, on the
// -1 ... +1 scale.
struct StageLevel {
    float rms = 0.0f;
    float peak = 0.0f;
    // The largest magnitude of the samples and of the points a Catmull-Rom
    // curve puts at 1/4, 1/2 and 3/4 between neighbouring samples.
    float truePeak = 0.0f;
    bool clipping = false; // truePeak ≥ kClippingLevel

    friend bool operator==(const StageLevel&, const StageLevel&) = default;
};

inline constexpr float kClippingLevel = 0.9999f;
// Samples are clamped to ±kSampleClamp; non-finite ones count as 0.
inline constexpr float kSampleClamp = 16.0f;

// One channel of `frames` interleaved frames of `stride` samples. Real-time
// safe: one pass, no allocation.
StageLevel measureStageLevel(const float* samples, int frames, int stride);

} // namespace vesk::tap
