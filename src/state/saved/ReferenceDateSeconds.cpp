#include "state/saved/ReferenceDateSeconds.h"

#include <algorithm>
#include <cmath>

namespace vesk::ReferenceDateSeconds {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateUnixMilliseconds = 978'307'200'000;
// Within this bound a millisecond count survives the trip through a double
// exactly (its rounding error stays below half a millisecond), and the date
// stays far inside what QDateTime holds.
constexpr double kMaximumSeconds = 1.0e12;

} // namespace

double fromDate(const QDateTime& date)
{
    if (!date.isValid())
        return 0;
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateUnixMilliseconds) / 1000.0;
}

QDateTime toDate(double seconds)
{
    if (std::isnan(seconds))
        seconds = 0;
    const double bounded = std::clamp(seconds, -kMaximumSeconds, kMaximumSeconds);
    const auto milliseconds = static_cast<qint64>(std::llround(bounded * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds + kReferenceDateUnixMilliseconds, Qt::UTC);
}

} // namespace vesk::ReferenceDateSeconds
