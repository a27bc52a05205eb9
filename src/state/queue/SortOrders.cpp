/*
 * Puts paths, cache entries, times and positions in order, in place, with a stable sort for each.
 * Text goes through IcuCollation, either pair by pair or, for file paths, as byte keys built once
 * per path. The folder and cache rules are functions of their own, so a caller can apply the same
 * order without sorting.
 */
#include "state/queue/SortOrders.h"

#include "core/icu/IcuCollation.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace vesk::SortOrders {

bool folderPathBefore(const QString& a, const QString& b)
{
    return IcuCollation::compare(a, b) < 0;
}

void sortFolderPaths(QStringList& paths)
{
    std::stable_sort(paths.begin(), paths.end(), folderPathBefore);
}

QByteArray fileNameKey(QStringView name)
{
    return IcuCollation::sortKey(name, IcuCollation::Digits::byValue);
}

void sortFilePaths(QStringList& paths)
{
    struct Keyed {
        QByteArray key;
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(paths.size()));
    // A path is moved out only once its key is complete, because the components are views into it.
    for (QString& path : paths) {
        // The byte 0x01 sorts below every byte of a name's key, so a folder's
        // own path and everything inside it come before a longer name.
        QByteArray key;
        bool first = true;
        for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
            // The separator goes before each component but the first: "/m/A" splits into "", "m"
            // and "A" and gets two.
            if (!std::exchange(first, false))
                key.append('\x01');
            key.append(fileNameKey(component));
        }
        keyed.push_back({std::move(key), std::move(path)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Equal keys, as for names that differ only in case, fall back to code points, which puts
        // "A" before "a".
        if (const int byName = a.key.compare(b.key); byName != 0)
            return byName < 0;
        return IcuCollation::compareCodePoints(a.path, b.path) < 0;
    });
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = std::move(keyed[static_cast<size_t>(i)].path);
}

bool mostRecentlyUsedBefore(const TrackMetadata& a, const TrackMetadata& b)
{
    if (a.lastUsed != b.lastUsed)
        return a.lastUsed > b.lastUsed;
    return IcuCollation::compare(a.path, b.path) < 0;
}

void sortMostRecentlyUsedFirst(QList<TrackMetadata>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), mostRecentlyUsedBefore);
}

// {NaN, 2, 1} becomes {1, 2, NaN}: a number goes before NaN, and two NaNs count as equal.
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
