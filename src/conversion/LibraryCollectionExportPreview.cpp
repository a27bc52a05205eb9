#include "LibraryCollectionExportPreview.h"

#include "ExportLayout.h"
#include "ExportUniqueName.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"

#include <QSet>

#include <limits>
#include <unistd.h>

namespace vesk {

namespace {

// The size of a non-empty regular file at `path`, or nothing.
std::optional<qint64> availableSize(const QString& path)
{
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return std::nullopt;
    ::close(opened->descriptor);
    if (opened->size <= 0)
        return std::nullopt;
    return opened->size;
}

int64_t saturatingAdd(int64_t total, int64_t more)
{
    return more > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + more;
}

} // namespace

VeskResult<LibraryCollectionExportPreview> makeLibraryCollectionExportPreview(
    const LibraryCollectionExportSnapshot& snapshot, const QString& destination,
    const LibraryCollectionExportOptions& options)
{
    using namespace ExportLayout;
    LibraryCollectionExportPreview preview;
    const QString root = VeskAtomicPersistence::standardizedPath(destination);
    const QString media = mediaRoot(root);
    const QString rootPrefix = root + QLatin1Char('/');
    QSet<QString> plannedPlaylists;
    QSet<QString> plannedMedia;
    QSet<QString> seenSources;
    ExportSuffixMemory playlistMemory;
    ExportSuffixMemory mediaMemory;

    const qsizetype playlistCount = std::min<qsizetype>(snapshot.playlists.size(), kMaximumPlaylists);
    preview.playlistCount = int(playlistCount);
    const qsizetype trackCount = snapshot.tracks.size();

    // Counts one distinct entry source as available or missing; returns its
    // size when available.
    const auto countSource = [&](const std::optional<QString>& source) -> std::optional<qint64> {
        std::optional<qint64> size = source ? availableSize(*source) : std::nullopt;
        if (size)
            ++preview.uniqueAvailableFiles;
        else
            ++preview.missingFiles;
        return size;
    };

    for (qsizetype p = 0; p < playlistCount; ++p) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live.error();
        const LibraryCollectionExportSnapshot::Playlist& playlist = snapshot.playlists[p];
        const QString folder = playlistFolder(root, playlist);
        const QString name = playlistFileName(playlist);
        const QString natural = VeskAtomicPersistence::standardizedPath(folder + QLatin1Char('/') + name
            + QLatin1Char('.') + playlistExtension());
        const VeskUniqueURLAllocation allocation = allocateUniqueExportURL(folder, name, playlistExtension(),
            &plannedPlaylists, playlistMemory);
        if (allocation.url != natural)
            ++preview.playlistRenameCount;
        plannedPlaylists.insert(allocation.url);
        rememberAllocation(playlistMemory, allocation);
        if (preview.destinationExamples.size() < LibraryCollectionExportPreview::kMaximumDestinationExamples) {
            QString shown = allocation.url;
            shown.replace(rootPrefix, QString());
            preview.destinationExamples.append(shown);
        }

        const qsizetype entries = std::min<qsizetype>(playlist.trackIndexes.size(), kMaximumEntries);
        for (qsizetype e = 0; e < entries; ++e) {
            if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
                return live.error();
            const qint64 index = playlist.trackIndexes[e];
            if (index < 0 || index >= trackCount)
                continue;
            ++preview.trackReferences;
            if (!options.copyAudioFiles)
                continue;
            const LibraryTrackRecord& record = snapshot.tracks[index];
            const std::optional<QString> source = entrySourcePath(record);
            const QString key = source.value_or(record.path);
            if (seenSources.contains(key))
                continue;
            seenSources.insert(key);
            const std::optional<qint64> size = countSource(source);
            if (!size)
                continue;
            preview.sourceBytes = saturatingAdd(preview.sourceBytes, *size);
            const QString album = albumFolder(media, record);
            const QString copyName = mediaName(*source, record);
            const QString extension = mediaExtension(*source);
            const QString naturalCopy = VeskAtomicPersistence::standardizedPath(album + QLatin1Char('/') + copyName
                + QLatin1Char('.') + extension);
            const VeskUniqueURLAllocation copy = allocateUniqueExportURL(album, copyName, extension, &plannedMedia,
                mediaMemory);
            if (copy.url != naturalCopy)
                ++preview.mediaRenameCount;
            plannedMedia.insert(copy.url);
            rememberAllocation(mediaMemory, copy);
        }
    }

    if (!options.copyAudioFiles) {
        for (qsizetype p = 0; p < playlistCount; ++p) {
            const LibraryCollectionExportSnapshot::Playlist& playlist = snapshot.playlists[p];
            const qsizetype entries = std::min<qsizetype>(playlist.trackIndexes.size(), kMaximumEntries);
            for (qsizetype e = 0; e < entries; ++e) {
                if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
                    return live.error();
                const qint64 index = playlist.trackIndexes[e];
                if (index < 0 || index >= trackCount)
                    continue;
                const LibraryTrackRecord& record = snapshot.tracks[index];
                const std::optional<QString> source = entrySourcePath(record);
                const QString key = source.value_or(record.path);
                if (seenSources.contains(key))
                    continue;
                seenSources.insert(key);
                countSource(source);
            }
        }
    }
    return preview;
}

} // namespace vesk
