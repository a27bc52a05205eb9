#pragma once

#include <QtGlobal>

#include <limits>

namespace vesk {

// Bounds of the library and of its file. Reading refuses longer lists;
// snapshots are cut to these counts.
inline constexpr qsizetype kMaxLibraryTracks = 250000;
inline constexpr qsizetype kMaxLibraryFolders = 2000;
inline constexpr qsizetype kMaxLibraryPlaylists = 10000;
inline constexpr qsizetype kMaxPlaylistTrackIDs = 250000;
inline constexpr qsizetype kMaxPlaylistRules = 32;
inline constexpr qint64 kMaxSmartPlaylistLimit = 100000;
inline constexpr qsizetype kMaxFolderNameCharacters = 128;
inline constexpr qsizetype kMaxPlaylistNameCharacters = 128;
inline constexpr qint64 kMaxLibraryFileBytes = 536870912;
inline constexpr qint64 kMaxCountedPlays = std::numeric_limits<qint64>::max() - 1;
inline constexpr qint64 kLibraryFormatVersion = 1;

} // namespace vesk
