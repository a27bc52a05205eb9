#pragma once

#include "library/PlaylistFolder.h"
#include "library/SavedPlaylist.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

class MusicLibraryStore;

// One row of the sidebar's playlist tree: a folder with the number of
// playlists directly in it, or a playlist, as they were when the tree was
// built. `id` is "folder-" or "playlist-" followed by the upper-case UUID, so
// rows keep their selection, rename and drop highlight across rebuilds.
struct LibrarySidebarEntry {
    QString id;
    int depth = 0;
    std::optional<qint64> directPlaylistCount;
    std::variant<PlaylistFolder, SavedPlaylist> value;

    bool isFolder() const { return std::holds_alternative<PlaylistFolder>(value); }
    const PlaylistFolder& folder() const { return std::get<PlaylistFolder>(value); }
    const SavedPlaylist& playlist() const { return std::get<SavedPlaylist>(value); }
};

namespace LibraryPlaylistTree {

QString folderRowID(const QUuid& id);
QString playlistRowID(const QUuid& id);

// The tree in the store's array order: top-level playlists first, then each
// top-level folder depth-first, a folder's playlists before its subfolders.
// Folders whose parent is missing or that sit in a cycle of parents are left
// out with everything under them.
QList<LibrarySidebarEntry> entries(const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists);

// "1 playlist", "2 playlists", "0 playlists".
QString playlistCountText(qint64 count);

} // namespace LibraryPlaylistTree

// The tree of the library's current folders and playlists, built once per
// revision of them.
class LibrarySidebarEntriesCache {
public:
    const QList<LibrarySidebarEntry>& entries(const MusicLibraryStore& library);

private:
    std::optional<qint64> m_revision;
    QList<LibrarySidebarEntry> m_entries;
};

} // namespace vesk
