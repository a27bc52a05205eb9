#pragma once

#include "core/Track.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// What batch artwork needs of an artwork provider: a track's cover (image
// bytes known to decode, or nothing), forgetting cached covers, and ending
// its network transfers when the suite shuts down. Calls block; a
// cancellation of the calling task ends a lookup with nothing.
// `cancelNetworkTransfers` may be called from any thread, also while a
// lookup runs.
class VeskArtworkSource {
public:
    virtual ~VeskArtworkSource() = default;
    virtual std::optional<QByteArray> artwork(const Track& track, bool allowOnline) = 0;
    virtual void invalidate(const QSet<QString>& keys) = 0;
    virtual void cancelNetworkTransfers() = 0;
};

} // namespace vesk
