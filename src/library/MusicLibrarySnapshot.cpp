#include "MusicLibrarySnapshot.h"

#include "LibraryLimits.h"

namespace vesk {

namespace {

template <typename T>
QList<T> firstOf(QList<T> list, qsizetype cap)
{
    if (list.size() > cap)
        list.resize(cap);
    return list;
}

} // namespace

MusicLibrarySnapshot MusicLibrarySnapshot::limiting(qint64 version, QList<LibraryTrackRecord> tracks,
    QList<PlaylistFolder> folders, QList<SavedPlaylist> playlists)
{
    return {version, firstOf(std::move(tracks), kMaxLibraryTracks),
        firstOf(std::move(folders), kMaxLibraryFolders),
        firstOf(std::move(playlists), kMaxLibraryPlaylists)};
}

} // namespace vesk
