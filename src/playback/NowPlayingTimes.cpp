/*
 * Stateless arithmetic that turns file times into segment-relative ones, floors them to whole
 * seconds and compares a second with the last one sent.
 */
#include "NowPlayingTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk {

namespace {
constexpr double kMaxWholeSeconds = 4611686018427387904.0; // 2^62
constexpr int64_t kResendDistanceSeconds = 15;

double finiteNonNegativeOrZero(double value)
{
    return std::isfinite(value) && value >= 0 ? value : 0;
}
} // namespace

NowPlayingTimes segmentRelativeTimes(double itemTime, double itemDuration, std::optional<double> segmentStart,
    std::optional<double> segmentEnd)
{
    const double duration = finiteNonNegativeOrZero(itemDuration);
    const double start = segmentStart && std::isfinite(*segmentStart) && *segmentStart > 0 ? *segmentStart : 0;
    const double end = segmentEnd && std::isfinite(*segmentEnd) && *segmentEnd > start ? *segmentEnd : duration;
    const double length = end > start ? end - start : 0;
    const double relative = std::max(finiteNonNegativeOrZero(itemTime) - start, 0.0);
    // Start 60, end 90 and item time 100 give a relative 40, cut to the length 30; an unknown
    // length (0) leaves the elapsed time uncut.
    return {length > 0 && length < relative ? length : relative, length};
}

int64_t nowPlayingWholeSeconds(double elapsedSeconds)
{
    // Bounded before the cast, because converting a double outside int64_t's range is undefined;
    // NaN and infinity have become 0.
    return int64_t(std::floor(std::min(finiteNonNegativeOrZero(elapsedSeconds), kMaxWholeSeconds)));
}

bool shouldResendNowPlayingElapsed(bool playing, std::optional<int64_t> lastSentSecond, int64_t wholeSecond)
{
    // The distance is absolute, so a jump back from 40 to 20 also resends.
    if (playing)
        return !lastSentSecond || std::llabs(wholeSecond - *lastSentSecond) >= kResendDistanceSeconds;
    // An empty optional differs from every value, so a first second is sent.
    return lastSentSecond != wholeSecond;
}

} // namespace vesk
