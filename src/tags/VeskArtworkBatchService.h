#pragma once

#include "VeskArtworkSource.h"
#include "VeskMetadataWriter.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

struct LibraryTrackRecord;

// What one batch run did; also returned by a cancelled run.
struct VeskArtworkBatchResult {
    int resolved = 0;
    int embedded = 0;
    int folderFiles = 0;
    int failed = 0;
    QSet<QString> modifiedTrackPaths;
    QSet<QString> modifiedFolderPaths;
    QSet<QString> sourceArtworkCacheKeys;
};

// Finds the cover of each selected record and, as asked, saves one cover
// file per folder and embeds the picture into each file. Embedding replaces
// only the file's pictures: the text tags of a record that may be stale
// never overwrite the file's. Runs one call at a time on its suite queue.
class VeskArtworkBatchService {
public:
    // Called after each record: records done, records selected, its title.
    using Progress = std::function<void(int done, int total, const QString& title)>;

    explicit VeskArtworkBatchService(std::unique_ptr<VeskArtworkSource> provider);

    VeskArtworkSource& provider() { return *m_provider; }
    const VeskMetadataWriter& writer() const { return m_writer; }

    // Never fails; stops early (returning what it did) when the calling
    // task is cancelled.
    VeskArtworkBatchResult run(const QList<LibraryTrackRecord>& records, const QList<LibraryTrackRecord>& libraryTracks,
        bool allowOnline, bool embedArtwork, bool saveFolderArtwork, bool createTagBackups, const Progress& progress);

private:
    std::unique_ptr<VeskArtworkSource> m_provider;
    VeskMetadataWriter m_writer;
};

} // namespace vesk
