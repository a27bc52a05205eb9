#pragma once

#include "library/LibraryTrackRecord.h"

#include <QImage>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

// How the art wall's tiles get covers: `request` decodes the artwork of a
// record as a thumbnail whose longer side is at most the pixel size and
// hands it (or nothing) to `done` on the main thread; a stop requested on
// the token means the answer is no longer wanted. `revision` is the
// library's artwork revision, part of every tile's key.
struct LibraryArtworkSource {
    using Done = std::function<void(std::optional<QImage>)>;
    std::function<void(const LibraryTrackRecord& record, int maxPixelSize, std::stop_token stop, Done done)> request;
    std::function<qint64()> revision;
};

} // namespace vesk
