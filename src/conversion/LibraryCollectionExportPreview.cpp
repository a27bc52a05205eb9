/*
 * Predicts a collection export by walking its playlists and entries with the same limits, path
 * rules and name allocation as the run, counting instead of writing. Planned names never reach the
 * disk, so the planner keeps them in sets that it hands to the allocator. For each playlist it
 * plans the playlist's own file, then goes through the entries, and plans a copy for each
 * available source not seen before if audio files are to be copied.
 */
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
    // The file is opened, not just looked up, so one that exists but cannot be opened counts as
    // missing, as it is skipped by the run.
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return std::nullopt;
    ::close(opened->descriptor);
    if (opened->size <= 0)
        return std::nullopt;
    return opened->size;
}

// The test subtracts because adding first could overflow. It needs a total that is not negative,
// which holds here: the sum starts at 0 and takes only sizes above 0.
int64_t saturatingAdd(int64_t total, int64_t more)
{
    return more > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + more;
}

// Plans an export one playlist and one entry at a time, as the run would,
// and counts what it finds into the preview.
class PreviewPlanner {
public:
    PreviewPlanner(const LibraryCollectionExportSnapshot& snapshot, const QString& destination,
        const LibraryCollectionExportOptions& options)
        : m_snapshot(snapshot)
        , m_options(options)
        , m_root(VeskAtomicPersistence::standardizedPath(destination))
        , m_media(ExportLayout::mediaRoot(m_root))
    {
    }

    VeskResult<LibraryCollectionExportPreview> run()
    {
        const qsizetype playlistCount
            = std::min<qsizetype>(m_snapshot.playlists.size(), ExportLayout::kMaximumPlaylists);
        m_preview.playlistCount = int(playlistCount);
        for (qsizetype p = 0; p < playlistCount; ++p) {
            // A cancelled preview gives the error and no partial counts, unlike the run, which
            // still returns its report.
            if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
                return live.error();
            const LibraryCollectionExportSnapshot::Playlist& playlist = m_snapshot.playlists[p];
            planPlaylistFile(playlist);
            const qsizetype entries = std::min<qsizetype>(playlist.trackIndexes.size(), ExportLayout::kMaximumEntries);
            for (qsizetype e = 0; e < entries; ++e) {
                if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
                    return live.error();
                planEntry(playlist.trackIndexes[e]);
            }
        }
        return m_preview;
    }

private:
    // The playlist's own file, renamed where its natural name is taken.
    void planPlaylistFile(const LibraryCollectionExportSnapshot::Playlist& playlist)
    {
        using namespace ExportLayout;
        const QString folder = playlistFolder(m_root, playlist);
        const QString name = playlistFileName(playlist);
        const QString natural = VeskAtomicPersistence::standardizedPath(
            folder + QLatin1Char('/') + name + QLatin1Char('.') + playlistExtension());
        const VeskUniqueURLAllocation allocation
            = allocateUniqueExportURL(folder, name, playlistExtension(), &m_plannedPlaylists, m_playlistMemory);
        // `natural` is built the way the allocator builds its plain candidate, so a difference
        // means that a suffix was needed.
        if (allocation.url != natural)
            ++m_preview.playlistRenameCount;
        m_plannedPlaylists.insert(allocation.url);
        // Planning three playlists called "Mix" for one empty folder gives "Mix.m3u8", "Mix
        // 2.m3u8" and "Mix 3.m3u8", and counts two renames.
        rememberAllocation(m_playlistMemory, allocation);
        if (m_preview.destinationExamples.size() < LibraryCollectionExportPreview::kMaximumDestinationExamples) {
            QString shown = allocation.url;
            shown.replace(m_root + QLatin1Char('/'), QString());
            m_preview.destinationExamples.append(shown);
        }
    }

    // One entry: a reference to a track, whose source is counted the first
    // time it appears, and copied when audio files go along.
    void planEntry(qint64 index)
    {
        // An index outside the track list is passed over before anything is counted, so it is
        // neither a reference nor a missing file.
        if (index < 0 || index >= m_snapshot.tracks.size())
            return;
        ++m_preview.trackReferences;
        const LibraryTrackRecord& record = m_snapshot.tracks[index];
        const std::optional<QString> source = ExportLayout::entrySourcePath(record);
        // A record without a usable source path is keyed by its raw path, so it counts as missing
        // once, however many entries name it.
        const QString key = source.value_or(record.path);
        if (m_seenSources.contains(key))
            return;
        m_seenSources.insert(key);
        const std::optional<qint64> size = source ? availableSize(*source) : std::nullopt;
        if (!size) {
            ++m_preview.missingFiles;
            return;
        }
        ++m_preview.uniqueAvailableFiles;
        if (m_options.copyAudioFiles)
            planCopy(record, *source, *size);
    }

    // The copy of an available source, renamed where its natural name is taken.
    void planCopy(const LibraryTrackRecord& record, const QString& source, qint64 size)
    {
        using namespace ExportLayout;
        // Without copying this method is not called, so sourceBytes stays 0. A source shared by
        // several records is planned under the artist and album of the first one met.
        m_preview.sourceBytes = saturatingAdd(m_preview.sourceBytes, size);
        const QString album = albumFolder(m_media, record);
        const QString copyName = mediaName(source, record);
        const QString extension = mediaExtension(source);
        const QString naturalCopy = VeskAtomicPersistence::standardizedPath(
            album + QLatin1Char('/') + copyName + QLatin1Char('.') + extension);
        const VeskUniqueURLAllocation copy
            = allocateUniqueExportURL(album, copyName, extension, &m_plannedMedia, m_mediaMemory);
        if (copy.url != naturalCopy)
            ++m_preview.mediaRenameCount;
        m_plannedMedia.insert(copy.url);
        rememberAllocation(m_mediaMemory, copy);
    }

    // The snapshot and the options are held by reference and must outlive the planner, which is
    // why it is used only as a temporary within one call.
    const LibraryCollectionExportSnapshot& m_snapshot;
    const LibraryCollectionExportOptions& m_options;
    // Must stay declared before m_media, which is built from it: members are initialised in the
    // order of their declaration.
    const QString m_root;
    const QString m_media;
    LibraryCollectionExportPreview m_preview;
    QSet<QString> m_plannedPlaylists;
    QSet<QString> m_plannedMedia;
    QSet<QString> m_seenSources;
    ExportSuffixMemory m_playlistMemory;
    ExportSuffixMemory m_mediaMemory;
};

} // namespace

VeskResult<LibraryCollectionExportPreview> makeLibraryCollectionExportPreview(
    const LibraryCollectionExportSnapshot& snapshot, const QString& destination,
    const LibraryCollectionExportOptions& options)
{
    return PreviewPlanner(snapshot, destination, options).run();
}

} // namespace vesk
