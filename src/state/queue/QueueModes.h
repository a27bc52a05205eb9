#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vesk {

// How the queue goes on after the current track. Stored in the preferences
// by its raw value.
enum class RepeatMode { off, one, all };

// The views of the queue. Never stored; the key of the per-view caches.
enum class PlaylistViewMode { playlist, artists, albums, recentlyAdded, favorites, upNext, duplicates };

inline constexpr std::array<RepeatMode, 3> kAllRepeatModes{RepeatMode::off, RepeatMode::one, RepeatMode::all};
inline constexpr std::array<PlaylistViewMode, 7> kAllPlaylistViewModes{
    PlaylistViewMode::playlist, PlaylistViewMode::artists,   PlaylistViewMode::albums,
    PlaylistViewMode::recentlyAdded, PlaylistViewMode::favorites, PlaylistViewMode::upNext,
    PlaylistViewMode::duplicates};

QString rawValue(RepeatMode mode);
// No value for a text that names no mode.
std::optional<RepeatMode> repeatModeFromRawValue(const QString& raw);

QString rawValue(PlaylistViewMode mode);
std::optional<PlaylistViewMode> playlistViewModeFromRawValue(const QString& raw);

} // namespace vesk
