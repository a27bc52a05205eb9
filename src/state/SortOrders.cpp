/*
 * Holds the ordering rules for folder paths, cache entries, playlist entries, times and queue
 * positions. Each sort is stable, so elements that compare equal keep their incoming order. The
 * functions sort the caller's list in place and share no state.
 */
#include "SortOrders.h"

#include "TrackMetadataCacheStore.h"

#include "core/icu/IcuCollation.h"

#include <cmath>
#include <functional>

namespace vesk::SortOrders {

bool folderPathBefore(const QString& a, const QString& b)
{
    return IcuCollation::compare(a, b) < 0;
}

void sortFolderPaths(QStringList& paths)
{
    std::stable_sort(paths.begin(), paths.end(), folderPathBefore);
}

void sortMostRecentlyUsedFirst(QList<TrackMetadata>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), TrackMetadataCacheStore::mostRecentFirst);
}

void sortPLSEntries(QList<PLSEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const PLSEntry& a, const PLSEntry& b) { return a.number < b.number; });
}

// NaN values go last and equal one another: 3, NaN, 1 becomes 1, 3, NaN.
void sortSeconds(QList<double>& seconds)
{
    // A NaN would break the strict weak order the sort relies on.
    std::stable_sort(seconds.begin(), seconds.end(),
        [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
}

void sortPositionsHighestFirst(QList<int>& positions)
{
    std::stable_sort(positions.begin(), positions.end(), std::greater<int>());
}

} // namespace vesk::SortOrders
