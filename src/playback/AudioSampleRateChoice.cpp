/*
 * Decides whether a file's reported rate can be used and which rate a device should run at for it,
 * as stateless functions over lists of ranges.
 */
#include "AudioSampleRateChoice.h"

#include <algorithm>
#include <cmath>

namespace vesk::AudioSampleRateChoice {

std::optional<double> usableSourceRate(const QUrl& source, std::optional<double> reportedRate)
{
    if (!source.isLocalFile() || !reportedRate)
        return std::nullopt;
    const double rate = *reportedRate;
    // The finite test is needed for NaN, which would pass both range comparisons because each is
    // false for it.
    if (!std::isfinite(rate) || rate < kMinimumSourceRateHz || rate > kMaximumSourceRateHz)
        return std::nullopt;
    return rate;
}

bool accepts(const QList<AlsaRateRange>& ranges, double rate)
{
    for (const AlsaRateRange& range : ranges)
        if (double(range.minimum) - 0.5 <= rate && rate <= double(range.maximum) + 0.5)
            return true;
    return false;
}

std::optional<unsigned> nearestAccepted(const QList<AlsaRateRange>& ranges, double rate)
{
    std::optional<unsigned> best;
    double bestDistance = 0;
    for (const AlsaRateRange& range : ranges) {
        // std::clamp requires its lower bound not to exceed the upper one, so an inverted range is
        // skipped.
        if (range.minimum > range.maximum)
            continue;
        const double clamped = std::clamp(std::round(rate), double(range.minimum), double(range.maximum));
        const double distance = std::abs(clamped - rate);
        const auto candidate = static_cast<unsigned>(clamped);
        // A tie goes to the higher rate: 46050 lies 1950 Hz from both 44100 and 48000, and 48000
        // wins.
        if (!best || distance < bestDistance || (distance == bestDistance && candidate > *best)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace vesk::AudioSampleRateChoice
