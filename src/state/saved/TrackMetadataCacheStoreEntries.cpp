// The rules for single entries of the title cache: which may be kept, which
// of two wins, and which are dropped first when the cache is full.

#include "state/saved/TrackMetadataCacheStore.h"

#include "state/queue/SortOrders.h"

#include <core/Track.h>
#include <core/VeskPaths.h>
#include <core/VeskText.h>

#include <algorithm>
#include <vector>

namespace vesk::TrackMetadataCacheStore {

bool isValidEntry(const QString& key, const TrackMetadata& entry)
{
    // Title and search term are limited in graphemes, so a letter with combining accents counts
    // once, while the subtitle is limited in UTF-8 bytes.
    return VeskText::canonicallyEqual(key, entry.path)
        && VeskPaths::isSafeLocalPath(entry.path)
        && VeskText::hasAtMostGraphemes(entry.title, Track::kMaxCachedTitleCharacters)
        && VeskText::utf8ByteCount(entry.subtitle) <= Track::kMaxCachedSubtitleUTF8Bytes
        && VeskText::hasAtMostGraphemes(entry.artworkSearchTerm, Track::kMaxCachedSearchTermCharacters)
        && entry.lastUsed.isValid();
}

bool fold(TrackMetadataCache& cache, const QString& key, const TrackMetadata& update)
{
    if (!isValidEntry(key, update))
        return false;
    const auto cached = cache.find(key);
    if (cached == cache.end()) {
        cache.insert(key, update);
        return true;
    }
    // On equal dates the update wins: with a cached entry used at second 100, an update from 100
    // replaces it and one from 99 is refused.
    if (cached->lastUsed > update.lastUsed)
        return false;
    *cached = update;
    return true;
}

TrackMetadataCache pruned(TrackMetadataCache entries)
{
    if (entries.size() <= kMaximumEntries)
        return entries;
    // Iterators are sorted in place of the entries themselves, so entries must stay unmodified
    // until kept is filled.
    std::vector<TrackMetadataCache::const_iterator> order;
    order.reserve(static_cast<size_t>(entries.size()));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        order.push_back(it);
    const auto keptEnd = order.begin() + kMaximumEntries;
    // Only the first kMaximumEntries places need their order; the rest is dropped unsorted. The
    // early return above guarantees that keptEnd lies within order.
    std::partial_sort(order.begin(), keptEnd, order.end(),
        [](const auto& a, const auto& b) { return SortOrders::mostRecentlyUsedBefore(a.value(), b.value()); });
    TrackMetadataCache kept;
    kept.reserve(kMaximumEntries);
    for (auto it = order.begin(); it != keptEnd; ++it)
        kept.insert(it->key(), it->value());
    return kept;
}

TrackMetadataCache keyedByPath(const QList<TrackMetadata>& entries, qsizetype limit)
{
    // With three entries, a limit of -5 gives 0 and a limit of 10 gives 3, so the loop stays
    // inside the list.
    const qsizetype count = std::clamp<qsizetype>(limit, 0, entries.size());
    TrackMetadataCache keyed;
    keyed.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        keyed.insert(entries[i].path, entries[i]);
    return keyed;
}

} // namespace vesk::TrackMetadataCacheStore
