/*
 * Turns the repeat and view modes into text and back. Reading goes through the lists of all modes
 * and compares each one's text, so the names stand in one place only. A new mode needs both a case
 * in the switch and an entry in its list, or its text is not recognised.
 */
#include "state/queue/QueueModes.h"

namespace vesk {

QString rawValue(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::off: return QStringLiteral("off");
    case RepeatMode::one: return QStringLiteral("one");
    case RepeatMode::all: return QStringLiteral("all");
    }
    return {};
}

// The match is exact, including case: "all" gives a mode, "All" gives none.
std::optional<RepeatMode> repeatModeFromRawValue(const QString& raw)
{
    for (RepeatMode mode : kAllRepeatModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

QString rawValue(PlaylistViewMode mode)
{
    switch (mode) {
    case PlaylistViewMode::playlist: return QStringLiteral("playlist");
    case PlaylistViewMode::artists: return QStringLiteral("artists");
    case PlaylistViewMode::albums: return QStringLiteral("albums");
    case PlaylistViewMode::recentlyAdded: return QStringLiteral("recentlyAdded");
    case PlaylistViewMode::favorites: return QStringLiteral("favorites");
    case PlaylistViewMode::upNext: return QStringLiteral("upNext");
    case PlaylistViewMode::duplicates: return QStringLiteral("duplicates");
    }
    return {};
}

std::optional<PlaylistViewMode> playlistViewModeFromRawValue(const QString& raw)
{
    for (PlaylistViewMode mode : kAllPlaylistViewModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace vesk
