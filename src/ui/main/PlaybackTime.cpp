/*
 * Turns seconds into a clock text, rounding before the split so that 59.6 reads "1:00" and not
 * "0:60".
 */
#include "ui/main/PlaybackTime.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk {

QString formatPlaybackTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    const double rounded = std::round(seconds);
    // The bound is 2^63, the first double beyond the integer's range, where the conversion would
    // be undefined.
    const std::int64_t whole = rounded >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                                                                 : std::int64_t(rounded);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vesk
