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

} // namespace vesk::tap
