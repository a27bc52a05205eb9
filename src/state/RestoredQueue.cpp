/*
 * Rebuilds a play queue from saved path entries and the saved segments that belong to some of
 * them. Segments are first indexed by queue position; each entry is then standardized and becomes
 * either a segment track or a whole-file track titled from the metadata cache. Tracks and ids are
 * appended in pairs, so the two lists stay parallel. A stop request ends the walk and leaves a
 * partial queue.
 */
#include "state/RestoredQueue.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cmath>

namespace vesk {

namespace {

bool isUsableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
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
    // A negative or non-finite start falls back to 0, and an end is kept only beyond that start:
    // -5 to 10 becomes 0 to 10, while 30 to 30 keeps no end.
    const double start = std::isfinite(segment.segmentStart) && segment.segmentStart >= 0 ? segment.segmentStart : 0;
    track.segmentStart = start;
    if (segment.segmentEnd && std::isfinite(*segment.segmentEnd) && *segment.segmentEnd > start)
        track.segmentEnd = segment.segmentEnd;
    return track;
}

} // namespace

RestoredQueue RestoredQueue::rebuild(const QStringList& entries, const QList<PersistedVirtualTrack>& segments,
    const TrackMetadataCache& titles, const std::stop_token& stop)
{
    const qsizetype limit = std::min(entries.size(), PersistedPlaybackState::kMaxEntries);
    // Holds pointers into `segments`, which must stay unchanged during the walk. The first segment
    // claiming a position wins.
    QHash<qsizetype, const PersistedVirtualTrack*> segmentAt;
    const qsizetype segmentCount = std::min(segments.size(), PersistedPlaybackState::kMaxEntries);
    for (qsizetype i = 0; i < segmentCount; ++i) {
        const PersistedVirtualTrack& segment = segments[i];
        if (segment.index >= 0 && segment.index < limit && !segmentAt.contains(qsizetype(segment.index)))
            segmentAt.insert(qsizetype(segment.index), &segment);
    }

    RestoredQueue restored;
    restored.tracks.reserve(limit);
    restored.ids.reserve(limit);
    QSet<QString> seenPaths;
    for (qsizetype i = 0; i < limit; ++i) {
        if (stop.stop_requested())
            break;
        const QString& entry = entries[i];
        if (!VeskPaths::isSafeLocalPath(entry))
            continue;
        const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(entry));
        const QString path = VeskPaths::path(url);
        const auto segment = segmentAt.constFind(i);
        // A segment counts only when its path still matches the entry. It bypasses `seenPaths`, so
        // several segments of one file can stand in the queue.
        if (segment != segmentAt.cend() && (*segment)->path == path) {
            Track track = segmentTrack(**segment, url);
            restored.ids.append(track.id);
            restored.tracks.append(std::move(track));
            continue;
        }
        if (!url.isLocalFile() || !VeskPaths::isSafeLocalPath(path) || seenPaths.contains(path))
            continue;
        seenPaths.insert(path);
        Track track = Track::fromURL(url, TrackMetadataCacheStore::lookup(titles, path), isUsableFile(path));
        restored.ids.append(path);
        restored.tracks.append(std::move(track));
    }
    return restored;
}

} // namespace vesk
