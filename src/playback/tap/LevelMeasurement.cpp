#include "playback/tap/LevelMeasurement.h"

#include "playback/tap/SampleConversion.h"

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

StereoLevels measureFrontPair(const float* samples, int frames, int stride)
{
    if (frames <= 0)
        return {};
    typedef double Pair __attribute__((vector_size(16)));
    // Two partial sums per side, as in measureLevels.
    Pair sums[2] = {{0.0, 0.0}, {0.0, 0.0}};
    Pair peak = {0.0, 0.0};
    for (int f = 0; f < frames; ++f) {
        const float* frame = samples + static_cast<long>(f) * stride;
        const Pair x = {frame[0], frame[1]};
        sums[f & 1] += x * x;
        const Pair magnitude = x < 0.0 ? -x : x;
        peak = magnitude > peak ? magnitude : peak;
    }
    const Pair total = sums[0] + sums[1];
    return {{static_cast<float>(std::sqrt(total[0] / frames)), static_cast<float>(peak[0])},
        {static_cast<float>(std::sqrt(total[1] / frames)), static_cast<float>(peak[1])}};
}

} // namespace vesk::tap
