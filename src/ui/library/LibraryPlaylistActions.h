#pragma once

#include "ui/library/LibrarySidebarSelection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

class MusicLibraryStore;

// The sidebar row being renamed in place and the text typed so far.
struct LibrarySidebarRename {
    enum class Kind { folder, playlist };
    Kind kind = Kind::playlist;
    QUuid id;
    QString text;
};

// What the library window does to its folders and playlists, apart from its
// widgets. Main thread.
namespace LibraryPlaylistActions {

// Where new folders and playlists go: the selected folder, or the folder of
// the selected playlist; none (the top level) otherwise.
std::optional<QUuid> targetFolderID(const std::optional<LibrarySidebarSelection>& selection,
    const MusicLibraryStore& library);
// A manual playlist named `name` (fallback "New Playlist") in `folderID`
// when that folder exists, holding those of `trackIDs` that are library
// records; none at the playlist limit.
std::optional<QUuid> createManualPlaylist(MusicLibraryStore& library, const QString& name,
    std::optional<QUuid> folderID, const QList<QString>& trackIDs = {});
// The rename of the selected folder or playlist with its current name; none
// for any other selection or when it is gone.
std::optional<LibrarySidebarRename> renameOf(const std::optional<LibrarySidebarSelection>& selection,
    const MusicLibraryStore& library);
// Stores the trimmed text as the new name unless it is empty or the item is
// gone.
void commitRename(MusicLibraryStore& library, const LibrarySidebarRename& rename);
// Deletes the selected folder or playlist; whether anything was selected to
// delete.
bool deleteSelection(MusicLibraryStore& library, const std::optional<LibrarySidebarSelection>& selection);
// Whether the selection is a folder or a playlist (delete and rename apply).
bool isPlaylistItem(const std::optional<LibrarySidebarSelection>& selection);

} // namespace LibraryPlaylistActions

} // namespace vesk
