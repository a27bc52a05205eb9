#pragma once

#include "core/Track.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// Where artwork bytes come from. The provider finds a track's artwork (in
// the file, beside it, in its caches and, when allowed, online) and keeps
// its own caches. Its operations block and are called from background
// tasks, one request at a time per caller; an implementation must be safe to
// call from any thread.
class AlbumArtworkProvider {
public:
    virtual ~AlbumArtworkProvider() = default;

    // The encoded image of the track's artwork, or none when there is none
    // (or the lookup failed).
    virtual std::optional<QByteArray> artwork(const Track& track, bool allowOnline) = 0;
    // Forgets what is cached for the track, so the next lookup reads its
    // sources afresh.
    virtual void invalidate(const Track& track) = 0;
    // Forgets what is cached under these cache keys, file paths and track ids.
    virtual void invalidate(const QSet<QString>& paths) = 0;
    // Cancels pending downloads and refuses new ones, for good (termination).
    // A second call does nothing. Main thread.
    virtual void invalidateNetworkSession() = 0;
};

// The provider until real artwork lookup exists: finds no artwork.
class NoArtworkProvider final : public AlbumArtworkProvider {
public:
    std::optional<QByteArray> artwork(const Track&, bool) override { return std::nullopt; }
    void invalidate(const Track&) override {}
    void invalidate(const QSet<QString>&) override {}
    void invalidateNetworkSession() override {}
};

} // namespace vesk
