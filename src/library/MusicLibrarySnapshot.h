#pragma once

#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <QList>

namespace vesk {

// The whole library as one value: what "MusicLibrary.json" holds and what the
// store hands to its writer. The lists share their data implicitly (the
// records block by block), so a snapshot of the store costs no copy, and
// the store's next change copies only what it writes.
struct MusicLibrarySnapshot {
    qint64 version = 1;
    LibraryRecordList tracks;
    QList<PlaylistFolder> folders;
    QList<SavedPlaylist> playlists;
    // The sequence of the last move of files that the records follow (see
    // the journal of moved files); 0 for none.
    qint64 appliedFileMoves = 0;

    // Keeps the first 250000 records, 2000 folders and 10000 playlists.
    static MusicLibrarySnapshot limiting(qint64 version, LibraryRecordList tracks,
        QList<PlaylistFolder> folders, QList<SavedPlaylist> playlists);

    friend bool operator==(const MusicLibrarySnapshot&, const MusicLibrarySnapshot&) = default;
};

} // namespace vesk
