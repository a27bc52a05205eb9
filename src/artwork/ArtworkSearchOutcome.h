#pragma once

#include <QByteArray>

namespace vesk {

// How one online artwork search ended.
struct ArtworkSearchOutcome {
    enum class Kind {
        // `bytes` hold an image that decodes.
        artwork,
        // The service answered and nothing matched, or the track gives
        // nothing to search for: remembered, not asked again.
        definitiveMissing,
        // Network, answer or download failure, or cancellation: nothing is
        // remembered, a later lookup searches again.
        transientFailure,
    };

    Kind kind = Kind::transientFailure;
    QByteArray bytes;

    static ArtworkSearchOutcome found(QByteArray bytes) { return {Kind::artwork, std::move(bytes)}; }
    static ArtworkSearchOutcome missing() { return {Kind::definitiveMissing, {}}; }
    static ArtworkSearchOutcome failed() { return {Kind::transientFailure, {}}; }
};

} // namespace vesk
