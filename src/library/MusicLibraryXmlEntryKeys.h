#pragma once

#include "MusicLibraryPlistValue.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace vesk::MusicLibraryXmlReader {

// The keys of a track and of a playlist entry that are read, as indexes
// into the array of their values.
enum TrackKey : int {
    kTrackID, kPersistentID, kLocation, kName, kArtist, kAlbumArtist, kAlbum, kGenre, kComposer, kLyricist,
    kYear, kReleaseDate, kOriginalReleaseDate, kTrackNumber, kTrackCount, kDiscNumber, kDiscCount, kBPM, kWork,
    kMovementName, kMovement, kComments, kComment, kLyrics, kBarcode, kSortName, kSortArtist, kSortAlbum,
    kCompilation, kRating, kPlayCount, kPlayDateUTC, kPlayDate, kDateAdded, kVolumeAdjustment, kStartTime,
    kStopTime, kLoved, kFavorite, kTrackKeyCount
};

inline const std::unordered_map<std::string_view, int>& trackKeys()
{
    static const std::unordered_map<std::string_view, int> keys = {
        {"Track ID", kTrackID}, {"Persistent ID", kPersistentID}, {"Location", kLocation}, {"Name", kName},
        {"Artist", kArtist}, {"Album Artist", kAlbumArtist}, {"Album", kAlbum}, {"Genre", kGenre},
        {"Composer", kComposer}, {"Lyricist", kLyricist}, {"Year", kYear}, {"Release Date", kReleaseDate},
        {"Original Release Date", kOriginalReleaseDate}, {"Track Number", kTrackNumber},
        {"Track Count", kTrackCount}, {"Disc Number", kDiscNumber}, {"Disc Count", kDiscCount}, {"BPM", kBPM},
        {"Work", kWork}, {"Movement Name", kMovementName}, {"Movement", kMovement}, {"Comments", kComments},
        {"Comment", kComment}, {"Lyrics", kLyrics}, {"Barcode", kBarcode}, {"Sort Name", kSortName},
        {"Sort Artist", kSortArtist}, {"Sort Album", kSortAlbum}, {"Compilation", kCompilation},
        {"Rating", kRating}, {"Play Count", kPlayCount}, {"Play Date UTC", kPlayDateUTC}, {"Play Date", kPlayDate},
        {"Date Added", kDateAdded}, {"Volume Adjustment", kVolumeAdjustment}, {"Start Time", kStartTime},
        {"Stop Time", kStopTime}, {"Loved", kLoved}, {"Favorite", kFavorite},
    };
    return keys;
}

enum PlaylistKey : int {
    kPlaylistMaster, kPlaylistDistinguishedKind, kPlaylistName, kPlaylistPersistentID, kPlaylistParent,
    kPlaylistFolder, kPlaylistItems, kPlaylistKeyCount
};

inline const std::unordered_map<std::string_view, int>& playlistKeys()
{
    static const std::unordered_map<std::string_view, int> keys = {
        {"Master", kPlaylistMaster}, {"Distinguished Kind", kPlaylistDistinguishedKind}, {"Name", kPlaylistName},
        {"Playlist Persistent ID", kPlaylistPersistentID}, {"Parent Persistent ID", kPlaylistParent},
        {"Folder", kPlaylistFolder}, {"Playlist Items", kPlaylistItems},
    };
    return keys;
}

// The values of a dictionary's known keys, the last entry of a repeated key
// winning; unknown keys are passed over.
template <int Count>
std::array<const PlistValue*, Count> slotsOf(const PlistValue& dict, const std::unordered_map<std::string_view, int>& keys)
{
    std::array<const PlistValue*, Count> slots{};
    for (const auto& [key, value] : dict.entries) {
        const auto found = keys.find(key);
        if (found != keys.end())
            slots[static_cast<std::size_t>(found->second)] = &value;
    }
    return slots;
}

} // namespace vesk::MusicLibraryXmlReader
