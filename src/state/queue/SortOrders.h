#pragma once

#include "core/TrackMetadata.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vesk {

// The orders in which lists are put before they are used or stored. Every
// sort is stable: elements the rule does not separate keep their order.
// Paths and names shown to people compare in the user's locale ignoring
// case; numbers compare as numbers.
namespace SortOrders {

// Watched-folder paths: localized, case-insensitive ("/Music/b" and
// "/Music/B" keep their order).
bool folderPathBefore(const QString& a, const QString& b);
void sortFolderPaths(QStringList& paths);

// Files as a file manager lists them, which is how the queue's folder walk
// takes a folder's entries: by name in the user's locale, ignoring case and
// accents, runs of digits by their value ("Track 2" before "Track 10").
// `fileNameKey` orders names with memcmp; names it cannot tell apart go by
// code points. `sortFilePaths` orders whole paths folder by folder, as a walk
// meets them: "/m/A/x" before "/m/A b".
QByteArray fileNameKey(QStringView name);
void sortFilePaths(QStringList& paths);

// Title-cache entries: most recently used first; equal dates by path,
// localized and case-insensitive. The comparison is the one the cache's
// pruning and encoding keep their most recent entries by.
bool mostRecentlyUsedBefore(const TrackMetadata& a, const TrackMetadata& b);
void sortMostRecentlyUsedFirst(QList<TrackMetadata>& entries);

// Segment start times within one audio file, earliest first (NaN last).
void sortSeconds(QList<double>& seconds);

// Queue positions to remove, highest first, so that each removal leaves the
// positions still to come in place.
void sortPositionsHighestFirst(QList<int>& positions);

// Values that stand for queue entries (their `index` is the queue position),
// in queue order.
template <typename Element>
void sortByQueueIndex(QList<Element>& elements)
{
    std::stable_sort(elements.begin(), elements.end(),
        [](const Element& a, const Element& b) { return a.index < b.index; });
}

} // namespace SortOrders

} // namespace vesk
