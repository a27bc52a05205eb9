#pragma once

#include "core/Track.h"
#include "library/LibraryTrackRecord.h"

namespace vesk {

// What the library notes or relinks of a queue track.
inline LibraryTrackSource libraryTrackSource(const Track& track)
{
    return LibraryTrackSource{track.id, track.url, track.title, track.subtitle, track.artworkSearchTerm,
        track.segmentStart, track.segmentEnd};
}

} // namespace vesk
