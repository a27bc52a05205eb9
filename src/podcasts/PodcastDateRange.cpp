#include "PodcastDateRange.h"

namespace vesk {

std::optional<QDateTime> storableDate(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    const int year = date->toUTC().date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    // The file keeps whole seconds; a record holds what reads back.
    return QDateTime::fromSecsSinceEpoch(date->toSecsSinceEpoch(), Qt::UTC);
}

} // namespace vesk
