/*
 * Maps each playlist view mode to its fixed English menu title.
 */
#include "ui/playlist/PlaylistViewModeTitles.h"

namespace vesk {

QString playlistViewModeTitle(PlaylistViewMode mode)
{
    switch (mode) {
    case PlaylistViewMode::playlist: return QStringLiteral("Playlist");
    case PlaylistViewMode::artists: return QStringLiteral("Artists");
    case PlaylistViewMode::albums: return QStringLiteral("Albums");
    case PlaylistViewMode::recentlyAdded: return QStringLiteral("Recent");
    case PlaylistViewMode::favorites: return QStringLiteral("Favorites");
    case PlaylistViewMode::upNext: return QStringLiteral("Up Next");
    case PlaylistViewMode::duplicates: return QStringLiteral("Duplicates");
    }
    // Reached only by a value outside the cases above, which gets a null string. Without a default
    // case, compilers can warn about an enumerator that lacks a title.
    return {};
}

} // namespace vesk
