#include "playback/tap/PeakingBiquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::tap {

namespace {
constexpr double kMaxCentreFractionOfRate = 0.45;
constexpr double kQuality = 1.0;
} // namespace

BiquadCoefficients peakingCoefficients(double centreHz, double gainDB, double sampleRate)
{
    const double f = std::min(centreHz, kMaxCentreFractionOfRate * sampleRate);
    const double a = std::pow(10.0, gainDB / 40.0);
    const double omega = 2.0 * std::numbers::pi * f / sampleRate;
    const double alpha = std::sin(omega) / (2.0 * kQuality);
    const double r = 1.0 / (1.0 + alpha / a);
    BiquadCoefficients c;
    c.b0 = (1.0 + alpha * a) * r;
    c.b1 = -2.0 * std::cos(omega) * r;
    c.b2 = (1.0 - alpha * a) * r;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) * r;
    return c;
}

} // namespace vesk::tap
