/*
 * Builds conversion settings whose numbers are finite and in range, whatever the caller passes in.
 */
#include "VeskSRCConfiguration.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

double clampedOr(double value, double lower, double upper, double fallback)
{
    // Tested before clamping, because std::clamp returns a NaN unchanged and would turn an
    // infinity into a bound instead of the fallback.
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, lower, upper);
}

} // namespace

VeskSRCConfiguration VeskSRCConfiguration::make(VeskSRCProfile profile, VeskSRCPhase phase,
    double targetSampleRate, double cutoffPercent, double stopbandAttenuationDB)
{
    VeskSRCConfiguration configuration;
    configuration.profile = profile;
    configuration.phase = phase;
    // 1,000,000 becomes 768,000 and -5 becomes 0, while NaN falls back to 0.
    configuration.targetSampleRate = clampedOr(targetSampleRate, 0, kMaximumTargetSampleRate, 0);
    configuration.cutoffPercent = clampedOr(cutoffPercent, 50, 99.9, 95);
    configuration.stopbandAttenuationDB = clampedOr(stopbandAttenuationDB, 40, 240, 120);
    return configuration;
}

} // namespace vesk
