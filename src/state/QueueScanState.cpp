/*
 * Gathers what one scan finds and hands it over in batches. Each key is matched once; keys already
 * in the queue are noted as hits, and new ones become tracks that wait for the next batch.
 * Finishing sends the remaining tracks with the scan-wide lists, then merges the newly recorded
 * titles into the title cache. The state is kept without a lock.
 */
#include "QueueScanState.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"

#include <QDateTime>

namespace vesk {

QueueScanState::QueueScanState(QSet<QString> alreadyQueuedPaths, bool playFirstTrack, OpenScanBatchHandler handler,
    TrackMetadataCache titleCache, qsizetype expectedURLCount)
    : m_alreadyQueuedPaths(std::move(alreadyQueuedPaths))
    , m_playFirstTrack(playFirstTrack)
    , m_handler(std::move(handler))
    , m_titleCache(std::move(titleCache))
{
    m_matchedPaths.reserve(std::min(expectedURLCount, kMaxMatchedPaths));
    m_tracks.reserve(kBatchSize);
    m_trackPaths.reserve(kBatchSize);
    m_newTitleEntries.reserve(kBatchSize);
}

bool QueueScanState::shouldStop() const
{
    return m_examinedCount >= kMaxExaminedItems || VeskTaskContext::isCancelled();
}

// False for a playlist already expanded, which lets the caller avoid going round in circles when
// playlists name each other.
bool QueueScanState::markExpanded(const QString& path)
{
    if (m_expandedPlaylistPaths.contains(path))
        return false;
    m_expandedPlaylistPaths.insert(path);
    return true;
}

bool QueueScanState::match(const QString& key)
{
    if (m_seenPaths.contains(key))
        return false;
    m_seenPaths.insert(key);
    // Only this list is capped. A key beyond the cap is still remembered as seen and still counts
    // as new, so its track is added as usual.
    if (m_matchedPaths.size() < kMaxMatchedPaths)
        m_matchedPaths.append(key);
    return true;
}

void QueueScanState::addAudioFile(const QString& path, bool exists)
{
    if (!match(path))
        return;
    // A queued path counts as matched but makes no second track, and it is reported as a hit only
    // if the file exists.
    if (m_alreadyQueuedPaths.contains(path)) {
        if (exists)
            m_alreadyQueuedHits.insert(path);
        return;
    }
    std::optional<TrackMetadata> cached;
    // The metadata is copied out before the entry is erased. Erasing loses nothing, because match
    // lets each path through only once.
    if (const auto entry = m_titleCache.constFind(path); entry != m_titleCache.cend()) {
        cached = *entry;
        m_titleCache.erase(entry);
    }
    Track track = Track::fromURL(QUrl::fromLocalFile(path), cached, exists);
    recordTitleEntry(track);
    append(std::move(track), path);
}

// Segments are told apart by ID, not by path, since several can play from the same file. No title
// entry is recorded for them.
void QueueScanState::addSegmentTrack(Track track)
{
    if (!match(track.id))
        return;
    if (m_alreadyQueuedPaths.contains(track.id)) {
        if (track.isAvailable)
            m_alreadyQueuedHits.insert(track.id);
        return;
    }
    // Copied before the call, because reading track.id in the same argument list as the move could
    // find it already emptied.
    QString id = track.id;
    append(std::move(track), std::move(id));
}

void QueueScanState::recordTitleEntry(const Track& track)
{
    TrackMetadata entry;
    entry.path = track.id;
    entry.title = track.title;
    entry.subtitle = track.subtitle;
    entry.artworkSearchTerm = track.artworkSearchTerm;
    entry.lastUsed = QDateTime::currentDateTimeUtc();
    const QString key = entry.path;
    if (TrackMetadataCacheStore::fold(m_newTitleEntries, key, entry) && m_newTitleEntries.size() > kMaxNewTitleEntries)
        m_newTitleEntries = TrackMetadataCacheStore::pruned(std::move(m_newTitleEntries));
}

void QueueScanState::append(Track track, QString key)
{
    m_tracks.append(std::move(track));
    m_trackPaths.append(std::move(key));
    applyBatchRule();
}

void QueueScanState::applyBatchRule()
{
    // The first track of an open that plays at once goes over on its own,
    // so that it can start while the scan goes on.
    if (m_playFirstTrack && !m_firstBatchDelivered) {
        // With playFirstTrack set, the first append sends a batch of one; after that, batches go
        // out at kBatchSize tracks.
        m_firstBatchDelivered = true;
        if (!m_tracks.isEmpty())
            send(false);
        return;
    }
    if (m_tracks.size() >= kBatchSize)
        send(false);
}

void QueueScanState::send(bool isFinal)
{
    OpenScanBatch batch;
    batch.tracks = std::move(m_tracks);
    batch.trackPaths = std::move(m_trackPaths);
    batch.examinedItemCount = m_examinedCount;
    batch.isFinal = isFinal;
    // Matched paths and hits cover the whole scan, so they travel only with the final batch.
    if (isFinal) {
        batch.matchedPaths = std::move(m_matchedPaths);
        batch.alreadyQueuedPaths = QStringList(m_alreadyQueuedHits.cbegin(), m_alreadyQueuedHits.cend());
    }
    // Moved-from lists are reset explicitly so the next batch starts empty, and this happens
    // before the handler runs.
    m_tracks = {};
    m_trackPaths = {};
    if (!isFinal) {
        m_tracks.reserve(kBatchSize);
        m_trackPaths.reserve(kBatchSize);
    }
    if (m_handler)
        m_handler(std::move(batch));
}

void QueueScanState::finish()
{
    // Sent even when no tracks remain or the scan was cancelled, so the handler gets its final
    // batch. Titles from a cancelled scan are not merged.
    send(true);
    if (!VeskTaskContext::isCancelled() && !m_newTitleEntries.isEmpty())
        TrackMetadataCacheStore::merge(m_newTitleEntries);
}

} // namespace vesk
