/*
 * Runs through the selected records one by one: looks up a cover, saves it once per folder, embeds
 * it into the file, and gathers the cache keys that each write makes stale. Those keys go to the
 * provider at once and into the result for the caller. Cancellation is polled between the steps,
 * and a cancelled run returns the counts and paths gathered so far. Paths are standardized before
 * they are compared, because selection, library and results are matched by path text.
 */
#include "VeskArtworkBatchService.h"

#include "VeskCoverFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "library/LibraryTrackRecord.h"

#include <QHash>

#include <optional>

namespace vesk {

namespace {

// Which library keys (record ids and paths) belong to the selected files and
// folders; built from the whole library on the first write of a run only.
struct CacheKeyTables {
    QHash<QString, QSet<QString>> byFile;
    QHash<QString, QSet<QString>> byFolder;

    static CacheKeyTables build(const QList<LibraryTrackRecord>& library, const QSet<QString>& files,
        const QSet<QString>& folders)
    {
        CacheKeyTables tables;
        // The caps only limit the space set aside up front; the tables still grow past them when
        // needed.
        tables.byFile.reserve(std::min<qsizetype>(files.size(), 512));
        tables.byFolder.reserve(std::min<qsizetype>(folders.size(), 256));
        for (const LibraryTrackRecord& record : library) {
            const QString path = VeskAtomicPersistence::standardizedPath(record.path);
            if (files.contains(path)) {
                auto& keys = tables.byFile[path];
                keys.insert(path);
                keys.insert(record.id);
            }
            // A folder's cover concerns every library track in it, so tracks that were not
            // selected are collected here too.
            const QString folder = VeskAtomicPersistence::parentDirectory(path);
            if (folders.contains(folder)) {
                auto& keys = tables.byFolder[folder];
                keys.insert(path);
                keys.insert(record.id);
            }
        }
        return tables;
    }
};

} // namespace

VeskArtworkBatchService::VeskArtworkBatchService(std::unique_ptr<VeskArtworkSource> provider)
    : m_provider(std::move(provider))
{
}

VeskArtworkBatchResult VeskArtworkBatchService::run(const QList<LibraryTrackRecord>& records,
    const QList<LibraryTrackRecord>& libraryTracks, bool allowOnline, bool embedArtwork, bool saveFolderArtwork,
    bool createTagBackups, const Progress& progress)
{
    VeskArtworkBatchResult result;
    QSet<QString> selectedFiles;
    QSet<QString> selectedFolders;
    for (const LibraryTrackRecord& record : records) {
        const QString path = VeskAtomicPersistence::standardizedPath(record.path);
        // Only the sets for the requested kinds of writing are filled, so the matching key table
        // stays empty for the other kind.
        if (embedArtwork)
            selectedFiles.insert(path);
        if (saveFolderArtwork)
            selectedFolders.insert(VeskAtomicPersistence::parentDirectory(path));
    }
    std::optional<CacheKeyTables> tables;
    // Delays the pass over the whole library until a write has succeeded; a run that changes
    // nothing never pays for it.
    auto keyTables = [&]() -> const CacheKeyTables& {
        if (!tables)
            tables = CacheKeyTables::build(libraryTracks, selectedFiles, selectedFolders);
        return *tables;
    };
    QSet<QString> handledFolders;

    const int total = int(records.size());
    const VeskMetadataWriter::Batch batch = m_writer.batch();
    for (int index = 0; index < total; ++index) {
        if (VeskTaskContext::isCancelled())
            break;
        const LibraryTrackRecord& record = records.at(index);
        const QString path = VeskAtomicPersistence::standardizedPath(record.path);
        const Track track = Track::fromStandardizedPath(path, std::nullopt, true);
        const std::optional<QByteArray> artwork = m_provider->artwork(track, allowOnline);
        // A cancelled lookup also comes back with nothing, so this check must come before the
        // count of failures.
        if (VeskTaskContext::isCancelled())
            break;

        if (!artwork) {
            ++result.failed;
        } else {
            ++result.resolved;
            const QString folder = VeskAtomicPersistence::parentDirectory(path);
            if (saveFolderArtwork && !VeskTaskContext::isCancelled() && !handledFolders.contains(folder)) {
                // Marked before the write, so the first record with a cover decides for its folder
                // and a failed write is not tried again. Three records with covers in one folder
                // give at most one cover file but up to three embedded pictures.
                handledFolders.insert(folder);
                if (writeCoverFile(folder, *artwork, createTagBackups)) {
                    ++result.folderFiles;
                    result.modifiedFolderPaths.insert(folder);
                    QSet<QString> keys = keyTables().byFolder.value(folder);
                    keys.insert(track.id);
                    keys.insert(record.id);
                    result.sourceArtworkCacheKeys.unite(keys);
                    m_provider->invalidate(keys);
                } else {
                    // Failures count steps, not records: if the folder file and the embedding both
                    // fail, one resolved record adds 2.
                    ++result.failed;
                }
            }
            if (embedArtwork && !VeskTaskContext::isCancelled()) {
                const VeskTagWriteResult written = m_writer.writeArtwork(record, *artwork, createTagBackups);
                if (written.succeeded) {
                    ++result.embedded;
                    result.modifiedTrackPaths.insert(written.path);
                    // A file the library list does not hold falls back to its own path; the two
                    // ids are added in either case.
                    QSet<QString> keys = keyTables().byFile.value(written.path, QSet<QString>{written.path});
                    keys.insert(track.id);
                    keys.insert(record.id);
                    result.sourceArtworkCacheKeys.unite(keys);
                    m_provider->invalidate(keys);
                } else if (!VeskTaskContext::isCancelled()) {
                    ++result.failed;
                }
            }
        }
        // A record during which the task was cancelled is not reported as done.
        if (VeskTaskContext::isCancelled())
            break;
        if (progress)
            progress(index + 1, total, record.title);
    }
    return result;
}

} // namespace vesk
