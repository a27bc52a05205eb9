/*
 * Turns the files and segments a scan finds into batches of tracks. A new audio file first joins
 * as a placeholder holding only its path; the metadata work waits until the batch is sent, when it
 * is done for the whole batch in parallel. Appending runs the batch rule, which may send at once,
 * so a single add can build tracks, call the handler and empty the pending lists. The track list,
 * its path list and the unbuilt positions must therefore change together. Finishing comes last,
 * since it gives away the matched paths.
 */
#include "state/intake/QueueScanState.h"

#include "state/queue/ScanPathExistence.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "library/LibraryParallelRange.h"

#include <QDateTime>

#include <vector>

namespace vesk {

QueueScanState::QueueScanState(QSet<QString> alreadyQueuedPaths, bool playFirstTrack, OpenScanBatchHandler handler,
    std::future<TrackMetadataCache> titleCache, qsizetype expectedURLCount)
    : m_alreadyQueuedPaths(std::move(alreadyQueuedPaths))
    , m_playFirstTrack(playFirstTrack)
    , m_handler(std::move(handler))
    , m_pendingTitleCache(std::move(titleCache))
{
    m_matchedPaths.reserve(std::min(expectedURLCount, kMaxMatchedPaths));
    m_tracks.reserve(kBatchSize);
    m_trackPaths.reserve(kBatchSize);
}

bool QueueScanState::shouldStop() const
{
    // With 749,999 items counted one more is still examined; the next check then stops the scan.
    return m_examinedCount >= kMaxExaminedItems || VeskTaskContext::isCancelled();
}

// Marking before the entries are followed is what ends a cycle: a playlist that leads back to
// itself is refused the second time.
bool QueueScanState::markExpanded(const QString& path)
{
    if (m_expandedPlaylistPaths.contains(path))
        return false;
    m_expandedPlaylistPaths.insert(path);
    return true;
}

void QueueScanState::coverBySheet(const QString& audioPath, const QString& sheetPath)
{
    QStringList& sheets = m_sheetsByAudioPath[audioPath];
    // A sheet can be noted before its folder's entries are visited and parsed again when reached,
    // so the same pair may arrive twice.
    if (!sheets.contains(sheetPath))
        sheets.append(sheetPath);
}

bool QueueScanState::markSheetFolderRead(const QString& folderPath)
{
    if (m_sheetFoldersRead.contains(folderPath))
        return false;
    m_sheetFoldersRead.insert(folderPath);
    return true;
}

bool QueueScanState::match(const QString& key)
{
    // Comparing sizes around the insert tells whether the key was new without a separate lookup.
    const qsizetype before = m_seenPaths.size();
    m_seenPaths.insert(key);
    if (m_seenPaths.size() == before)
        return false;
    // Past the cap a key still counts as seen, so duplicates stay out; it is only left off the
    // reported list.
    if (m_matchedPaths.size() < kMaxMatchedPaths)
        m_matchedPaths.append(key);
    return true;
}

void QueueScanState::addAudioFile(const QString& path, std::optional<bool> exists)
{
    if (m_seenPaths.contains(path))
        return;
    if (m_alreadyQueuedPaths.contains(path)) {
        if (!exists) {
            const ScanPathExistence found = scanPathExistence(path);
            // Returning before the match leaves the name unmatched, as for a folder dropped from a
            // batch.
            if (found.isFolder)
                return;
            exists = found.exists;
        }
        match(path);
        if (*exists)
            m_alreadyQueuedHits.insert(path);
        return;
    }
    match(path);
    // Must come before the append: the size is then the index the placeholder will get, and the
    // append may build the batch at once.
    m_unbuilt.append(UnbuiltTrack{m_tracks.size(), exists});
    Track placeholder;
    placeholder.id = path;
    append(std::move(placeholder), path);
}

void QueueScanState::addSegmentTrack(Track track)
{
    if (!match(track.id))
        return;
    if (m_alreadyQueuedPaths.contains(track.id)) {
        if (track.isAvailable)
            m_alreadyQueuedHits.insert(track.id);
        return;
    }
    // Copied first, because the track is moved from in the same call that passes its id.
    QString id = track.id;
    append(std::move(track), std::move(id));
}

void QueueScanState::buildTracks()
{
    if (m_unbuilt.isEmpty())
        return;
    // A future gives its result only once, so the cache is kept for later batches.
    if (!m_titleCache)
        m_titleCache = m_pendingTitleCache.valid() ? m_pendingTitleCache.get() : TrackMetadataCache{};
    const TrackMetadataCache& titleCache = *m_titleCache;
    // Each part writes only its own tracks, entries and marks.
    Track* tracks = m_tracks.data();
    const UnbuiltTrack* unbuilt = m_unbuilt.constData();
    const auto count = static_cast<size_t>(m_unbuilt.size());
    std::vector<std::optional<TrackMetadata>> entries(count);
    // Chars rather than bools: a vector of bool packs its bits, and threads marking neighbouring
    // tracks would race on one byte.
    std::vector<char> isFolder(count, 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LibraryParallelRange::forEachPart(m_unbuilt.size(), kMinimumTracksPerThread, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            Track& track = tracks[unbuilt[i].position];
            bool exists = unbuilt[i].exists.value_or(false);
            if (!unbuilt[i].exists) {
                const ScanPathExistence found = scanPathExistence(track.id);
                if (found.isFolder) {
                    // Only marked here; removing the track now would shift the positions other
                    // threads are using.
                    isFolder[static_cast<size_t>(i)] = 1;
                    continue;
                }
                exists = found.exists;
            }
            const auto cached = titleCache.constFind(track.id);
            track = Track::fromStandardizedPath(track.id,
                cached != titleCache.cend() ? std::optional<TrackMetadata>(*cached) : std::nullopt, exists);
            TrackMetadata entry{track.id, track.title, track.subtitle, track.artworkSearchTerm, now};
            if (TrackMetadataCacheStore::isValidEntry(entry.path, entry))
                entries[static_cast<size_t>(i)] = std::move(entry);
        }
    });

    std::vector<qsizetype> folders;
    for (size_t i = 0; i < count; ++i) {
        if (isFolder[i])
            folders.push_back(unbuilt[i].position);
    }
    m_unbuilt.clear();
    if (!folders.empty())
        dropTracks(folders);

    std::vector<TrackMetadata> kept;
    kept.reserve(count);
    for (std::optional<TrackMetadata>& entry : entries) {
        if (entry)
            kept.push_back(std::move(*entry));
    }
    m_newTitleEntryCount += static_cast<qsizetype>(kept.size());
    m_newTitleEntries.push_back(std::move(kept));
    // With 1500 valid entries per batch, 20 batches make 30,000 and stay; the 21st makes 31,500
    // and triggers the cut.
    if (m_newTitleEntryCount > kMaxNewTitleEntries) {
        QList<TrackMetadata> all;
        all.reserve(m_newTitleEntryCount);
        for (std::vector<TrackMetadata>& batch : m_newTitleEntries)
            all.append(QList<TrackMetadata>(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end())));
        const TrackMetadataCache pruned = TrackMetadataCacheStore::pruned(
            TrackMetadataCacheStore::keyedByPath(all, all.size()));
        m_newTitleEntries.assign(1, std::vector<TrackMetadata>(pruned.cbegin(), pruned.cend()));
        m_newTitleEntryCount = pruned.size();
    }
}

void QueueScanState::dropTracks(const std::vector<qsizetype>& positions)
{
    // Positions come in ascending order and are removed from the back, so the remaining ones stay
    // valid. For 2 and 5, removing 2 first would move the track at 5 to 4.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const QString path = m_trackPaths[*it];
        m_tracks.removeAt(*it);
        m_trackPaths.removeAt(*it);
        m_seenPaths.remove(path);
        m_matchedPaths.removeOne(path);
    }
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
        // If the first track turns out to be a folder, nothing is sent and the flag stays false,
        // so the next track is tried alone.
        m_firstBatchDelivered = !m_tracks.isEmpty() && send(false);
        return;
    }
    if (m_tracks.size() >= kBatchSize)
        send(false);
}

bool QueueScanState::send(bool isFinal)
{
    // Building can drop folders and leave the batch empty, so the emptiness check has to follow
    // it.
    buildTracks();
    if (!isFinal && m_tracks.isEmpty())
        return false;
    OpenScanBatch batch;
    batch.tracks = std::move(m_tracks);
    batch.trackPaths = std::move(m_trackPaths);
    batch.examinedItemCount = m_examinedCount;
    batch.isFinal = isFinal;
    if (isFinal) {
        batch.matchedPaths = std::move(m_matchedPaths);
        batch.alreadyQueuedPaths = QStringList(m_alreadyQueuedHits.cbegin(), m_alreadyQueuedHits.cend());
    }
    // The moved-from lists are put back to a known empty state before the handler runs.
    m_tracks = {};
    m_trackPaths = {};
    if (!isFinal) {
        m_tracks.reserve(kBatchSize);
        m_trackPaths.reserve(kBatchSize);
    }
    if (m_handler)
        m_handler(std::move(batch));
    return true;
}

void QueueScanState::finish()
{
    // Sent before the cancellation check, so a cancelled scan still delivers its final batch.
    // Building it may also add the last title entries.
    send(true);
    if (VeskTaskContext::isCancelled() || m_newTitleEntryCount == 0)
        return;
    TrackMetadataCache entries;
    entries.reserve(m_newTitleEntryCount);
    for (std::vector<TrackMetadata>& batch : m_newTitleEntries) {
        for (TrackMetadata& entry : batch) {
            // The key is a copy because the entry that holds the path is moved in the next call.
            const QString key = entry.path;
            entries.insert(key, std::move(entry));
        }
    }
    TrackMetadataCacheStore::merge(entries);
}

} // namespace vesk
