#include "state/interchange/QueueLibraryRecords.h"

#include "state/queue/PlaybackQueue.h"

#include "core/VeskPaths.h"
#include "library/MusicLibraryStore.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk {

namespace {

// For each of `ids`, the last of `records` with that id, or none. The
// smaller side is hashed: a batch edit hands over up to a quarter of a
// million records while the queue mostly holds far fewer tracks, and
// hashing every edited id would cost more than the edit itself.
std::vector<const LibraryTrackRecord*> lastRecordsWithIDs(const QList<QString>& ids,
    const QList<LibraryTrackRecord>& records)
{
    std::vector<const LibraryTrackRecord*> found(static_cast<size_t>(ids.size()), nullptr);
    if (ids.isEmpty())
        return found;
    if (ids.size() <= records.size()) {
        QHash<QString, QList<qsizetype>> slots;
        slots.reserve(ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i)
            slots[ids[i]].append(i);
        for (const LibraryTrackRecord& record : records) {
            const auto slot = slots.constFind(record.id);
            if (slot == slots.constEnd())
                continue;
            for (qsizetype i : *slot)
                found[static_cast<size_t>(i)] = &record;
        }
        return found;
    }
    QHash<QString, const LibraryTrackRecord*> edited;
    edited.reserve(records.size());
    for (const LibraryTrackRecord& record : records)
        edited.insert(record.id, &record);
    for (qsizetype i = 0; i < ids.size(); ++i)
        found[static_cast<size_t>(i)] = edited.value(ids[i], nullptr);
    return found;
}

} // namespace

QueueLibraryRecords::QueueLibraryRecords(Host& host, PlaybackQueue& queue, MusicLibraryStore& library)
    : m_host(host)
    , m_queue(queue)
    , m_library(library)
{
}

void QueueLibraryRecords::addQueueTrack(qsizetype index, const QUuid& playlistID)
{
    if (!m_queue.isValidIndex(index))
        return;
    m_library.addTracks({m_queue.tracks()[index].id}, playlistID);
}

void QueueLibraryRecords::applyEditedLibraryRecords(const QList<LibraryTrackRecord>& records)
{
    if (records.isEmpty())
        return;
    const std::optional<Track> current = m_queue.currentTrack();
    std::optional<float> volumeBefore;
    if (current) {
        if (const std::optional<LibraryTrackRecord> record = m_library.record(current->id))
            volumeBefore = m_host.trackVolume(record);
    }

    m_library.updateRecords(records);
    // The queued tracks' ids, then the current track's.
    QList<QString> ids;
    ids.reserve(m_queue.count() + 1);
    for (const Track& track : m_queue.tracks())
        ids.append(track.id);
    if (current)
        ids.append(current->id);
    const std::vector<const LibraryTrackRecord*> edited = lastRecordsWithIDs(ids, records);

    bool titleChanged = false;
    QList<TrackMetadata> titles;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        const Track& track = m_queue.tracks()[index];
        const LibraryTrackRecord* found = edited[static_cast<size_t>(index)];
        if (!found || found->title == track.title)
            continue;
        const Track renamed = track.renamed(found->title);
        m_queue.replaceTrack(index, renamed);
        titleChanged = true;
        // CUE segments take the title too, but only whole files are cached.
        if (renamed.url.isLocalFile() && renamed.id == VeskPaths::path(renamed.url))
            titles.append(TrackMetadata{renamed.id, renamed.title, renamed.subtitle, renamed.artworkSearchTerm, now});
    }
    if (!titles.isEmpty())
        m_host.enqueueEditedTrackMetadata(titles);
    if (titleChanged)
        m_host.queueTitlesChanged();

    if (!current)
        return;
    const LibraryTrackRecord* currentRecord = edited.back();
    if (!currentRecord)
        return;
    const float volume = m_host.trackVolume(*currentRecord);
    if (volumeBefore && *volumeBefore == volume)
        return;
    const std::optional<Track> reload = m_queue.currentTrack();
    if (!reload)
        return;
    // The new volume applies by loading the track again where it is.
    const double progress = std::max(m_host.progress(), 0.0);
    double start = progress;
    if (reload->segmentStart)
        start = *reload->segmentStart + progress;
    else if (std::isfinite(currentRecord->startTime) && currentRecord->startTime > 0)
        start = std::max(progress, currentRecord->startTime);
    m_host.loadCurrentTrack(*reload, m_host.isPlaying(), start, volume);
}

} // namespace vesk
