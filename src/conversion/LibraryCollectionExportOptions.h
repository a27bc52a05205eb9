#pragma once

namespace vesk {

// What the user chose for a collection export.
struct LibraryCollectionExportOptions {
    bool copyAudioFiles = false;
    bool includeSmartPlaylists = true;

    friend bool operator==(const LibraryCollectionExportOptions&, const LibraryCollectionExportOptions&) = default;
};

} // namespace vesk
