/*
 * Turns seconds held as doubles into whole numbers or text. Negative, NaN and infinite input
 * counts as zero throughout.
 */
#include "ui/suite/SuiteTimeFormat.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vesk {

namespace {
// 2^63 is exact as a double, while the largest int64 is not, so the limit is tested against this
// before casting.
constexpr double kTwoToThe63 = 9223372036854775808.0;
} // namespace

std::int64_t clampedSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const double whole = std::floor(seconds);
    if (whole >= kTwoToThe63)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(whole);
}

QString formatMinutesSecondsMilliseconds(double seconds)
{
    const double value = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double whole = std::floor(value);
    const bool fits = whole < kTwoToThe63;
    const long long s = fits ? static_cast<long long>(whole) : std::numeric_limits<long long>::max();
    // Cuts instead of rounding, so the milliseconds never reach 1000: 61.25 gives "01:01.250".
    const int ms = fits ? static_cast<int>(std::trunc((value - whole) * 1000)) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03d", s / 60, s % 60, ms);
    return QString::fromLatin1(text);
}

QString formatOperationDuration(double seconds)
{
    const double d = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    char text[64];
    // Precision drops as the time grows: 3.456 gives "3.46 s", 12.34 gives "12.3 s" and 75.9 gives
    // "1m 15s".
    if (d < 10) {
        std::snprintf(text, sizeof text, "%.2f s", d);
    } else if (d < 60) {
        std::snprintf(text, sizeof text, "%.1f s", d);
    } else {
        const long long s = clampedSeconds(d);
        std::snprintf(text, sizeof text, "%lldm %02llds", s / 60, s % 60);
    }
    return QString::fromLatin1(text);
}

} // namespace vesk
