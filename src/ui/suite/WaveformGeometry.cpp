/*
 * Converts between seconds and pixels without keeping state. Durations are tested as !(x > 0) so
 * that NaN is refused along with zero and negatives.
 */
#include "ui/suite/WaveformGeometry.h"

#include <algorithm>
#include <cmath>

namespace vesk::WaveformGeometry {

namespace {

constexpr double kBarInset = 8;
constexpr double kWheelNotchSteps = -8;
constexpr double kWheelUnitsPerDuration = 10000;
constexpr double kSmallestWheelUnit = 0.005;

} // namespace

std::vector<QLineF> bars(const std::vector<float>& samples, double width, double height)
{
    std::vector<QLineF> lines;
    if (samples.empty())
        return lines;
    const double mid = height * 0.5;
    const double scale = mid - kBarInset;
    // Three samples over 600 give x = 0, 300 and 600; the max avoids dividing by zero for one
    // sample.
    const double step = width / double(std::max<size_t>(samples.size() - 1, 1));
    lines.reserve(samples.size());
    for (size_t index = 0; index < samples.size(); ++index) {
        const float sample = samples[index];
        // NaN fails the comparison and becomes a bar of no length.
        const double value = sample > 0 ? std::min(double(sample), 1.0) : 0.0;
        const double x = double(index) * step;
        const double reach = value * scale;
        lines.emplace_back(x, mid - reach, x, mid + reach);
    }
    return lines;
}

std::optional<double> markerX(double seconds, double duration, double width)
{
    if (!(duration > 0))
        return std::nullopt;
    return seconds / duration * width;
}

std::optional<double> scrubSeconds(double x, double width, double duration)
{
    if (!(duration > 0) || !(width > 0))
        return std::nullopt;
    double fraction = x / width;
    // Written as a negation so that NaN ends up at 0.
    if (!(fraction > 0))
        fraction = 0;
    else if (fraction > 1)
        fraction = 1;
    return fraction * duration;
}

double wheelDelta(std::optional<double> pixelDeltaY, double angleDeltaY)
{
    if (pixelDeltaY)
        return -*pixelDeltaY;
    return angleDeltaY / 120.0 * kWheelNotchSteps;
}

std::optional<double> wheelTarget(double progress, double duration, double delta)
{
    if (!(duration > 0))
        return std::nullopt;
    // For 240 s the unit is 0.024 s, so one notch (120, delta -8) moves back 0.192 s. For 20 s,
    // 0.002 is raised to 0.005; from 10000 s on it is 1.
    double unit = duration / kWheelUnitsPerDuration;
    unit = unit < 1 ? std::max(unit, kSmallestWheelUnit) : 1.0;
    double target = progress + unit * delta;
    if (!(target > 0))
        target = 0;
    return std::min(duration, target);
}

} // namespace vesk::WaveformGeometry
