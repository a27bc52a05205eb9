/*
 * Maps the key names of track and playlist entries in the XML to small integers, so that a reader
 * can keep an entry's values in a plain array. Each kind of entry has an enum for the positions
 * and a table from name to position, and keyIndex searches whichever table it is given.
 */
#pragma once

#include <string_view>
#include <unordered_map>

namespace vesk::MusicLibraryXmlReader {

// The keys of a track and of a playlist entry that are read, as indexes
// into the array of their values.
enum TrackKey : int {
    // Numbered from 0 without gaps, so the last enumerator equals the number of keys and can size
    // the array. A new key goes before it and needs a row in trackKeys() to be found.
    kTrackID, kPersistentID, kLocation, kName, kArtist, kAlbumArtist, kAlbum, kGenre, kComposer, kLyricist,
    kYear, kReleaseDate, kOriginalReleaseDate, kTrackNumber, kTrackCount, kDiscNumber, kDiscCount, kBPM, kWork,
    kMovementName, kMovement, kComments, kComment, kLyrics, kBarcode, kSortName, kSortArtist, kSortAlbum,
    kCompilation, kRating, kPlayCount, kPlayDateUTC, kPlayDate, kDateAdded, kVolumeAdjustment, kStartTime,
    kStopTime, kLoved, kFavorite, kTrackKeyCount
};

inline const std::unordered_map<std::string_view, int>& trackKeys()
{
    // Built on the first call and shared afterwards. The views point at string literals, which
    // last as long as the program.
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

// Counts from 0 again, so its values overlap those of TrackKey: "Name" is 3 for a track but 2 for
// a playlist. An index is meaningful only with the table it came from.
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

// The index of `key` among `keys`, or -1 for a key that is not read.
inline int keyIndex(const std::unordered_map<std::string_view, int>& keys, std::string_view key)
{
    // Matching is exact, including case and spaces. The result must be checked for -1 before it is
    // used as an array index.
    const auto found = keys.find(key);
    return found == keys.end() ? -1 : found->second;
}

} // namespace vesk::MusicLibraryXmlReader
