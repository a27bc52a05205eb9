#include "state/saved/RestoredQueue.h"

#include "state/queue/ScanPathExistence.h"

#include "core/VeskOwnWorkingFiles.h"
#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "library/LibraryParallelRange.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <vector>

namespace vesk {

namespace {

// Fewer entries than this are not worth another thread.
constexpr qsizetype kMinimumEntriesPerThread = 512;
constexpr qsizetype kCancellationStride = 256;

// Something that can be opened as a file is there (links followed).
bool isUsableFile(const QString& path)
{
    const ScanPathExistence found = scanPathExistence(path);
    return found.exists && !found.isFolder;
}

Track segmentTrack(const PersistedVirtualTrack& segment, const QUrl& url)
{
    Track track;
    track.id = VeskText::prefixGraphemes(segment.id, PersistedVirtualTrack::kMaxIDCharacters);
    track.url = url;
    track.title = VeskText::prefixGraphemes(segment.title, PersistedVirtualTrack::kMaxTitleCharacters);
    track.subtitle = VeskText::prefixGraphemes(segment.subtitle, PersistedVirtualTrack::kMaxSubtitleCharacters);
    track.artworkSearchTerm = VeskText::prefixGraphemes(segment.artworkSearchTerm, PersistedVirtualTrack::kMaxSearchTermCharacters);
    track.isAvailable = isUsableFile(VeskPaths::path(url));
    const double start = std::isfinite(segment.segmentStart) && segment.segmentStart >= 0 ? segment.segmentStart : 0;
    track.segmentStart = start;
    if (segment.segmentEnd && std::isfinite(*segment.segmentEnd) && *segment.segmentEnd > start)
        track.segmentEnd = segment.segmentEnd;
    return track;
}

// One saved entry on its way back: its standardized URL and path, and
// what it becomes.
struct Entry {
    QUrl url;
    QString path;
    const PersistedVirtualTrack* segment = nullptr;
    bool kept = false;
    bool deadWorkingFile = false;
    Track track;
};

} // namespace

RestoredQueue RestoredQueue::rebuild(const QStringList& entries, const QList<PersistedVirtualTrack>& segments,
    const TrackMetadataCache& titles, const std::stop_token& stop)
{
    const qsizetype limit = std::min(entries.size(), PersistedPlaybackState::kMaxEntries);
    QHash<qsizetype, const PersistedVirtualTrack*> segmentAt;
    const qsizetype segmentCount = std::min(segments.size(), PersistedPlaybackState::kMaxEntries);
    for (qsizetype i = 0; i < segmentCount; ++i) {
        const PersistedVirtualTrack& segment = segments[i];
        if (segment.index >= 0 && segment.index < limit && !segmentAt.contains(qsizetype(segment.index)))
            segmentAt.insert(qsizetype(segment.index), &segment);
    }

    // Standardizing the entries and, later, looking the files up and
    // building the tracks run on several cores; which entries are kept is
    // decided in order in between. Each part writes only its own entries.
    std::vector<Entry> planned(static_cast<size_t>(limit));
    LibraryParallelRange::forEachPart(limit, kMinimumEntriesPerThread, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if ((i - begin) % kCancellationStride == 0 && stop.stop_requested())
                return;
            const QString& saved = entries[i];
            if (!VeskPaths::isSafeLocalPath(saved))
                continue;
            Entry& entry = planned[static_cast<size_t>(i)];
            entry.url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(saved));
            entry.path = VeskPaths::path(entry.url);
        }
    });
    if (stop.stop_requested())
        return {};

    QSet<QString> seenPaths;
    seenPaths.reserve(limit);
    for (qsizetype i = 0; i < limit; ++i) {
        Entry& entry = planned[static_cast<size_t>(i)];
        if (entry.url.isEmpty())
            continue;
        const auto segment = segmentAt.constFind(i);
        if (segment != segmentAt.cend() && (*segment)->path == entry.path) {
            // Every segment of a file is kept; a segment's file does not
            // count as seen for a later plain entry.
            entry.segment = *segment;
            entry.kept = true;
            continue;
        }
        if (!entry.url.isLocalFile() || !VeskPaths::isSafeLocalPath(entry.path))
            continue;
        const qsizetype before = seenPaths.size();
        seenPaths.insert(entry.path);
        entry.kept = seenPaths.size() != before;
    }

    LibraryParallelRange::forEachPart(limit, kMinimumEntriesPerThread, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if ((i - begin) % kCancellationStride == 0 && stop.stop_requested())
                return;
            Entry& entry = planned[static_cast<size_t>(i)];
            if (!entry.kept)
                continue;
            // Only such a name costs a look at the disk of its own.
            if (isOwnWorkingFilePath(entry.path) && !scanPathExistence(entry.path).exists) {
                entry.kept = false;
                entry.deadWorkingFile = true;
                continue;
            }
            entry.track = entry.segment
                ? segmentTrack(*entry.segment, entry.url)
                : Track::fromStandardizedPath(entry.path, TrackMetadataCacheStore::lookup(titles, entry.path),
                      isUsableFile(entry.path));
        }
    });
    if (stop.stop_requested())
        return {};

    RestoredQueue restored;
    restored.tracks.reserve(limit);
    restored.ids.reserve(limit);
    for (Entry& entry : planned) {
        restored.droppedWorkingFiles += entry.deadWorkingFile ? 1 : 0;
        if (!entry.kept)
            continue;
        restored.ids.append(entry.segment ? entry.track.id : entry.path);
        restored.tracks.append(std::move(entry.track));
    }
    return restored;
}

} // namespace vesk
