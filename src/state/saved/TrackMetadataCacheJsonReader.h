#pragma once

#include "state/saved/TrackMetadataCacheStore.h"

#include <core/VeskResult.h>

#include <QByteArray>

namespace vesk {

// Reads one copy of the title cache file with simdjson: a JSON object whose
// members map a path to an entry object with the required members "path",
// "title", "subtitle", "artworkSearchTerm" (strings) and "lastUsed" (a
// number of seconds since 2001-01-01 UTC); other members are ignored. The
// copy is refused whole (a decoding error) when it is not such an object,
// when an entry lacks a member or holds one of the wrong type, and when it
// has more than `maximumCount` members ("Persisted dictionary exceeds its
// safety limit of N entries."). Entries are returned as read: whether each
// may be kept is the store's decision. Observes the current task's
// cancellation before and after listing the members, before every 128th
// member and at the end. Any thread.
namespace TrackMetadataCacheJsonReader {

VeskResult<TrackMetadataCache> read(const QByteArray& bytes,
    qint64 maximumCount = TrackMetadataCacheStore::kMaximumEntries);

} // namespace TrackMetadataCacheJsonReader

} // namespace vesk
