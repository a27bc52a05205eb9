/*
 * Carries out sidebar commands on the store, working from IDs rather than kept pointers. The
 * functions hold no state: each takes the selection or ID it is given and, where it needs the
 * item's data, looks it up in the store's current lists. A rename takes two calls, with renameOf()
 * giving the starting text and commitRename() writing the edited text back later.
 */
#include "ui/library/LibraryPlaylistActions.h"

#include "library/MusicLibraryStore.h"

namespace vesk::LibraryPlaylistActions {

namespace {

// Linear search, null when no playlist has the ID. Use the result before changing the store, and
// look it up again afterwards.
const SavedPlaylist* playlistWithID(const MusicLibraryStore& library, const QUuid& id)
{
    for (const SavedPlaylist& playlist : library.playlists()) {
        if (playlist.id == id)
            return &playlist;
    }
    return nullptr;
}

const PlaylistFolder* folderWithID(const MusicLibraryStore& library, const QUuid& id)
{
    for (const PlaylistFolder& folder : library.folders()) {
        if (folder.id == id)
            return &folder;
    }
    return nullptr;
}

} // namespace

std::optional<QUuid> targetFolderID(const std::optional<LibrarySidebarSelection>& selection,
    const MusicLibraryStore& library)
{
    if (!selection)
        return std::nullopt;
    // The selected ID is returned as it stands, without checking that the folder is still in the
    // store.
    if (selection->kind == LibrarySidebarSelection::Kind::folder)
        return selection->id;
    if (selection->kind == LibrarySidebarSelection::Kind::playlist) {
        // The selection names only the playlist, so its folder comes from the record. A top-level
        // playlist and one that is gone both end in none.
        if (const SavedPlaylist* playlist = playlistWithID(library, selection->id))
            return playlist->folderID;
    }
    return std::nullopt;
}

std::optional<QUuid> createManualPlaylist(MusicLibraryStore& library, const QString& name,
    std::optional<QUuid> folderID, const QList<QString>& trackIDs)
{
    // The store may refuse and return none, which is passed on, so callers must test the result
    // before selecting the new playlist.
    const std::optional<SavedPlaylist> created = library.addPlaylist(
        name, folderID, SavedPlaylistKind::manual, trackIDs, {}, true, std::nullopt, std::nullopt, std::nullopt);
    return created ? std::optional(created->id) : std::nullopt;
}

std::optional<LibrarySidebarRename> renameOf(const std::optional<LibrarySidebarSelection>& selection,
    const MusicLibraryStore& library)
{
    if (!selection)
        return std::nullopt;
    if (selection->kind == LibrarySidebarSelection::Kind::playlist) {
        if (const SavedPlaylist* playlist = playlistWithID(library, selection->id))
            return LibrarySidebarRename{LibrarySidebarRename::Kind::playlist, playlist->id, playlist->name};
    } else if (selection->kind == LibrarySidebarSelection::Kind::folder) {
        if (const PlaylistFolder* folder = folderWithID(library, selection->id))
            return LibrarySidebarRename{LibrarySidebarRename::Kind::folder, folder->id, folder->name};
    }
    return std::nullopt;
}

void commitRename(MusicLibraryStore& library, const LibrarySidebarRename& rename)
{
    // "  Jazz " is stored as "Jazz", while a text of spaces only trims to nothing and leaves the
    // old name in place.
    const QString name = rename.text.trimmed();
    if (name.isEmpty())
        return;
    if (rename.kind == LibrarySidebarRename::Kind::folder) {
        library.renameFolder(rename.id, name);
        return;
    }
    // Playlists are replaced as whole records. Copying the current one and changing only its name
    // keeps whatever else changed in it while the user was typing.
    if (const SavedPlaylist* playlist = playlistWithID(library, rename.id)) {
        SavedPlaylist renamed = *playlist;
        renamed.name = name;
        library.replacePlaylist(renamed);
    }
}

bool deleteSelection(MusicLibraryStore& library, const std::optional<LibrarySidebarSelection>& selection)
{
    // Also guards the dereferences below, and leaves folder as the only other kind for the else
    // branch.
    if (!isPlaylistItem(selection))
        return false;
    if (selection->kind == LibrarySidebarSelection::Kind::playlist)
        library.deletePlaylist(selection->id);
    else
        library.deleteFolder(selection->id);
    // True means the selection was of a deletable kind; the store's own outcome is not consulted.
    return true;
}

bool isPlaylistItem(const std::optional<LibrarySidebarSelection>& selection)
{
    return selection
        && (selection->kind == LibrarySidebarSelection::Kind::folder
            || selection->kind == LibrarySidebarSelection::Kind::playlist);
}

} // namespace vesk::LibraryPlaylistActions
