/*
 * Caps each of a snapshot's three lists by dropping entries from the end.
 */
#include "MusicLibrarySnapshot.h"

#include "LibraryLimits.h"

namespace vesk {

namespace {

template <typename T>
QList<T> firstOf(QList<T> list, qsizetype cap)
{
    // Unchecked, resize would pad a shorter list with default entries.
    if (list.size() > cap)
        list.resize(cap);
    return list;
}

} // namespace

MusicLibrarySnapshot MusicLibrarySnapshot::limiting(qint64 version, LibraryRecordList tracks,
    QList<PlaylistFolder> folders, QList<SavedPlaylist> playlists)
{
    tracks.truncate(kMaxLibraryTracks);
    // appliedFileMoves stays 0 here; the store's snapshot() sets it afterwards.
    return {version, std::move(tracks),
        firstOf(std::move(folders), kMaxLibraryFolders),
        firstOf(std::move(playlists), kMaxLibraryPlaylists)};
}

} // namespace vesk
