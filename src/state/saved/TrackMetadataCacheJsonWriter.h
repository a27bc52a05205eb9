#pragma once

#include "state/saved/TrackMetadataCacheStore.h"

#include <QByteArray>

#include <vector>

namespace vesk {

// Writes the title cache file in one pass: one compact JSON object from path
// to entry, members in no particular order, "/" written as "\/", dates as
// seconds since 2001-01-01 UTC. A text with an unpaired surrogate is written
// with U+FFFD in its place. Any thread.
namespace TrackMetadataCacheJsonWriter {

QByteArray write(const TrackMetadataCache& entries);
// The given members of a cache, in this order.
QByteArray write(const std::vector<TrackMetadataCache::const_iterator>& members);

} // namespace TrackMetadataCacheJsonWriter

} // namespace vesk
