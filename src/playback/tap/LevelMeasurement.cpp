#include "playback/tap/LevelMeasurement.h"

#include "playback/tap/SampleConversion.h"
#include "playback/tap/TapLimits.h"

#include <cmath>

namespace vesk::tap {

namespace {

template<typename Sample, typename ToFloat>
LevelMeasurement measure(const Sample* samples, int count, int stride, ToFloat toFloat)
{
    if (count <= 0)
        return {};
    // Two partial sums halve the chain of dependent additions.
    double sums[2] = {0.0, 0.0};
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float x = toFloat(samples[static_cast<long>(i) * stride]);
        sums[i & 1] += static_cast<double>(x) * x;
        const float magnitude = std::fabs(x);
        peak = magnitude > peak ? magnitude : peak;
    }
    return {static_cast<float>(std::sqrt((sums[0] + sums[1]) / count)), peak};
}

} // namespace

LevelMeasurement measureLevels(const float* samples, int count, int stride)
{
    return measure(samples, count, stride, [](float x) { return x; });
}

LevelMeasurement measureLevels(const int16_t* samples, int count, int stride)
{
    return measure(samples, count, stride, [](int16_t x) { return int16ToFloat(x); });
}

// Built twice, for the plain instruction set and for processors with AVX2,
// chosen when loaded.
VESK_TAP_CLONES_V3
StereoLevels measureFrontPair(const float* samples, int frames, int stride)
{
    if (frames <= 0)
        return {};
    typedef double Quad __attribute__((vector_size(32)));
    // Two frames at a time, lanes: left and right of the even frame, left
    // and right of the odd one. These are the two partial sums per side of
    // measureLevels, added in the same order.
    Quad sums = {0.0, 0.0, 0.0, 0.0};
    Quad peak = {0.0, 0.0, 0.0, 0.0};
    int f = 0;
    for (; f + 2 <= frames; f += 2) {
        const float* even = samples + static_cast<long>(f) * stride;
        const float* odd = even + stride;
        const Quad x = {even[0], even[1], odd[0], odd[1]};
        sums += x * x;
        const Quad magnitude = x < 0.0 ? -x : x;
        peak = magnitude > peak ? magnitude : peak;
    }
    if (f < frames) {
        const float* even = samples + static_cast<long>(f) * stride;
        const Quad x = {even[0], even[1], 0.0, 0.0};
        sums += x * x;
        const Quad magnitude = x < 0.0 ? -x : x;
        peak = magnitude > peak ? magnitude : peak;
    }
    const double left = sums[0] + sums[2];
    const double right = sums[1] + sums[3];
    const double leftPeak = peak[0] > peak[2] ? peak[0] : peak[2];
    const double rightPeak = peak[1] > peak[3] ? peak[1] : peak[3];
    return {{static_cast<float>(std::sqrt(left / frames)), static_cast<float>(leftPeak)},
        {static_cast<float>(std::sqrt(right / frames)), static_cast<float>(rightPeak)}};
}

} // namespace vesk::tap
