#include "playback/tap/PeakingBiquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::tap {

namespace {

double square(double x) { return x * x; }

// The prototype's power gain with its amplitude parameter A = 10^(gain / 40).
double prototypePower(double ratio, double a)
{
    // H(s) = (s^2 + s A / Q + 1) / (s^2 + s / (A Q) + 1).
    const double offCentre = square(1.0 - ratio * ratio);
    return (offCentre + square(ratio * a / kPeakingQuality)) / (offCentre + square(ratio / (a * kPeakingQuality)));
}

// The boost of `amplitude` (10^(gain / 40), at least 1) at angular centre
// frequency `w0` (0 < w0 < pi).
BiquadCoefficients matchedBoost(double w0, double amplitude)
{
    // Poles: the prototype's s^2 + s / (amplitude Q) + 1, always a complex
    // pair for a boost, mapped by z = e^(s T).
    const double zeta = 1.0 / (2.0 * amplitude * kPeakingQuality);
    const double radius = std::exp(-zeta * w0);
    BiquadCoefficients c;
    c.a1 = -2.0 * radius * std::cos(std::sqrt(1.0 - zeta * zeta) * w0);
    c.a2 = radius * radius;
    // The numerator's power terms (see BiquadPowerResponse) from the power
    // gain wanted at DC (1), at Nyquist (the prototype's there) and at the
    // centre (amplitude^4); then the coefficients from their terms.
    const BiquadPowerResponse denominator = BiquadPowerResponse::of(c);
    const double phi = square(std::sin(w0 / 2.0));
    const double phi0 = 1.0 - phi;
    const double phi2 = 4.0 * phi0 * phi;
    const double n0 = denominator.d0;
    const double n1 = denominator.d1 * prototypePower(std::numbers::pi / w0, amplitude);
    const double atCentre = denominator.d0 * phi0 + denominator.d1 * phi + denominator.d2 * phi2;
    const double n2 = (square(square(amplitude)) * atCentre - n0 * phi0 - n1 * phi) / phi2;
    const double sum = std::sqrt(n0);
    const double difference = std::sqrt(n1);
    const double half = (sum + difference) / 2.0;
    // The larger root: zeros inside the unit circle, so that the inverse
    // (the cut) is stable.
    c.b0 = (half + std::sqrt(std::max(half * half + n2, 0.0))) / 2.0;
    c.b1 = (sum - difference) / 2.0;
    c.b2 = -n2 / (4.0 * c.b0);
    return c;
}

} // namespace

double peakingPrototypePower(double ratio, double gainDB)
{
    return prototypePower(ratio, std::pow(10.0, gainDB / 40.0));
}

BiquadCoefficients peakingCoefficients(double centreHz, double gainDB, double sampleRate)
{
    const double f = std::min(centreHz, kHighestPeakingCentreFraction * sampleRate);
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const BiquadCoefficients boost = matchedBoost(w0, std::pow(10.0, std::fabs(gainDB) / 40.0));
    if (gainDB >= 0.0)
        return boost;
    // The cut: the boost's inverse, normalized again.
    const double r = 1.0 / boost.b0;
    BiquadCoefficients c;
    c.b0 = r;
    c.b1 = boost.a1 * r;
    c.b2 = boost.a2 * r;
    c.a1 = boost.b1 * r;
    c.a2 = boost.b2 * r;
    return c;
}

} // namespace vesk::tap
