#pragma once

#include "ExportUniqueName.h"
#include "LibraryCollectionExportOptions.h"
#include "LibraryCollectionExportReport.h"

#include "library/LibraryCollectionExportSnapshot.h"

#include <QList>
#include <QString>

#include <functional>

namespace vesk {

// Hidden names of files being written, followed by a UUID.
inline constexpr const char* kExportPlaylistStagingPrefix = ".vesk-playlist-";
inline constexpr const char* kExportMediaStagingPrefix = ".vesk-collection-";

// (playlist index, total, playlist name); after the last, (exported, total, "").
using CollectionExportProgress = std::function<void(int index, int total, const QString& name)>;

// Writes every playlist of the snapshot into `destination` as an M3U8 file
// in a folder tree that mirrors the playlist folders, with a copy of each
// distinct available audio file under "Media" when `copyAudioFiles` is set.
// Nothing that exists is ever overwritten. A playlist is a unit: when
// anything fails for it, its file is not created and the copies made for it
// are removed; the run goes on with the next one. A cancellation of the
// calling task rolls back the current playlist and returns what was
// committed. Blocking; any thread; never fails.
LibraryCollectionExportReport exportLibraryCollection(const LibraryCollectionExportSnapshot& snapshot,
    const QString& destination, const LibraryCollectionExportOptions& options,
    const CollectionExportProgress& progress = {});

// The path of `file` relative to `folder` ("../Media/Artist/Album/Song.mp3").
QString relativePlaylistPath(const QString& folder, const QString& file);

// One media copy made for a playlist.
struct ExportedMediaCopy {
    QString sourcePath;
    QString copyPath;
    VeskUniqueURLAllocation allocation;
};

// Removes a playlist's copies, last first, unless it was committed; a
// removal that fails adds "<name> media rollback: <reason>" to `failures`.
void rollbackCopiedMedia(bool committed, const QList<ExportedMediaCopy>& copies, QList<QString>& failures,
    const QString& playlistName);

} // namespace vesk
