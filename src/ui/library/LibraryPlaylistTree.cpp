/*
 * Flattens the folders and playlists into one list of sidebar rows with depths. The items are
 * first grouped by parent ID, then the folders are walked from the top level with an explicit
 * stack. The cache at the end keeps the finished list and rebuilds it when the store's lists
 * revision has changed.
 */
#include "ui/library/LibraryPlaylistTree.h"

#include "library/MusicLibraryStore.h"

#include <QHash>
#include <QLocale>
#include <QSet>


namespace vesk {

namespace LibraryPlaylistTree {

namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

LibrarySidebarEntry playlistEntry(const SavedPlaylist& playlist, int depth)
{
    return {playlistRowID(playlist.id), depth, std::nullopt, playlist};
}

} // namespace

QString folderRowID(const QUuid& id)
{
    return QStringLiteral("folder-") + uuidText(id);
}

QString playlistRowID(const QUuid& id)
{
    return QStringLiteral("playlist-") + uuidText(id);
}

QList<LibrarySidebarEntry> entries(const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists)
{
    // The groups hold pointers into the two argument lists, so records are copied only when their
    // row is made.
    QList<const PlaylistFolder*> rootFolders;
    // Grouping once spares the walk a scan of all folders at each level. A group whose parent ID
    // belongs to no folder is simply never looked up.
    QHash<QUuid, QList<const PlaylistFolder*>> childFolders;
    for (const PlaylistFolder& folder : folders) {
        if (folder.parentID)
            childFolders[*folder.parentID].append(&folder);
        else
            rootFolders.append(&folder);
    }
    QList<const SavedPlaylist*> rootPlaylists;
    QHash<QUuid, QList<const SavedPlaylist*>> folderPlaylists;
    for (const SavedPlaylist& playlist : playlists) {
        if (playlist.folderID)
            folderPlaylists[*playlist.folderID].append(&playlist);
        else
            rootPlaylists.append(&playlist);
    }

    QList<LibrarySidebarEntry> result;
    for (const SavedPlaylist* playlist : rootPlaylists)
        result.append(playlistEntry(*playlist, 0));

    QList<std::pair<const PlaylistFolder*, int>> stack;
    // Pushed in reverse because takeLast() takes from the end: for A, B the stack is B, A, so A
    // comes out first, and its children, pushed on top, are finished before B.
    for (auto folder = rootFolders.crbegin(); folder != rootFolders.crend(); ++folder)
        stack.append({*folder, 0});
    QSet<QUuid> visited;
    while (!stack.isEmpty()) {
        const auto [folder, depth] = stack.takeLast();
        // Matters when an ID occurs twice: X at the top level and again under its own child Y
        // would otherwise send the walk round X, Y, X without end.
        if (visited.contains(folder->id))
            continue;
        visited.insert(folder->id);
        const QList<const SavedPlaylist*> members = folderPlaylists.value(folder->id);
        result.append({folderRowID(folder->id), depth, qint64(members.size()), *folder});
        for (const SavedPlaylist* playlist : members)
            result.append(playlistEntry(*playlist, depth + 1));
        const QList<const PlaylistFolder*> children = childFolders.value(folder->id);
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            stack.append({*child, depth + 1});
    }
    return result;
}

QString playlistCountText(qint64 count)
{
    // Only exactly 1 takes the singular. The digits follow the default locale, so 1234 reads
    // "1,234 playlists" in US English.
    return QLocale().toString(count) + (count == 1 ? QStringLiteral(" playlist") : QStringLiteral(" playlists"));
}

} // namespace LibraryPlaylistTree

const QList<LibrarySidebarEntry>& LibrarySidebarEntriesCache::entries(const MusicLibraryStore& library)
{
    // The revision starts out empty, so the first call always builds. Only the number is compared,
    // so a cache must stay with one store: another store at the same revision would get the first
    // one's rows.
    if (m_revision != library.listsRevision()) {
        m_entries = LibraryPlaylistTree::entries(library.folders(), library.playlists());
        m_revision = library.listsRevision();
    }
    return m_entries;
}

} // namespace vesk
