/*
 * Keeps three things in step: the track list, the index of the current entry and the list of ids.
 * Both directions of stepping go through one scan that passes over unavailable entries. Removing
 * and moving work out the current index by arithmetic on positions, since ids may repeat.
 * Replacing the list or a single track leaves the id list as it was, so a caller that changes ids
 * that way has to set or rebuild it.
 */
#include "state/queue/PlaybackQueue.h"

#include "state/queue/TrackIndexesByID.h"

#include <algorithm>

namespace vesk {

std::optional<Track> PlaybackQueue::currentTrack() const
{
    if (m_currentIndex && isValidIndex(*m_currentIndex))
        return m_tracks[*m_currentIndex];
    return std::nullopt;
}

void PlaybackQueue::setTracks(QList<Track> tracks)
{
    m_tracks = std::move(tracks);
    // The index is kept by position, not by track: index 3 stays 3 in a new list of five, whatever
    // track is there now.
    if (m_currentIndex && !isValidIndex(*m_currentIndex))
        m_currentIndex.reset();
}

void PlaybackQueue::setCurrentIndex(std::optional<qsizetype> index)
{
    m_currentIndex = index && isValidIndex(*index) ? index : std::nullopt;
}

void PlaybackQueue::replaceTrack(qsizetype index, const Track& track)
{
    if (isValidIndex(index))
        m_tracks[index] = track;
}

void PlaybackQueue::appendTracks(const QList<Track>& tracks, const QStringList& ids)
{
    m_tracks.append(tracks);
    m_pathSnapshot.append(ids);
}

void PlaybackQueue::rebuildPathSnapshot()
{
    m_pathSnapshot.clear();
    m_pathSnapshot.reserve(m_tracks.size());
    for (const Track& track : m_tracks)
        m_pathSnapshot.append(track.id);
}

void PlaybackQueue::clear()
{
    m_tracks.clear();
    m_currentIndex.reset();
    m_pathSnapshot.clear();
}

bool PlaybackQueue::hasAvailableTrack() const
{
    return std::any_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return t.isAvailable; });
}

bool PlaybackQueue::hasUnavailableTrack() const
{
    return std::any_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return !t.isAvailable; });
}

std::optional<qsizetype> PlaybackQueue::firstAvailableBetween(qsizetype first, qsizetype end) const
{
    // The direction follows from the two bounds, and equal bounds scan nothing. `end` is excluded,
    // so a downward scan that is to reach entry 0 passes -1.
    const qsizetype step = first <= end ? 1 : -1;
    for (qsizetype i = first; i != end; i += step) {
        if (isAvailable(i))
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> PlaybackQueue::firstAvailableIndex() const
{
    return firstAvailableBetween(0, count());
}

std::optional<qsizetype> PlaybackQueue::nextIndex(bool wrap) const
{
    if (isEmpty())
        return std::nullopt;
    if (!m_currentIndex)
        return firstAvailableIndex();
    const qsizetype current = *m_currentIndex;
    if (const std::optional<qsizetype> after = firstAvailableBetween(current + 1, count()))
        return after;
    // The current entry comes last in the wrapped scan, so a queue with one available track
    // returns that track again.
    return wrap ? firstAvailableBetween(0, current + 1) : std::nullopt;
}

std::optional<qsizetype> PlaybackQueue::previousIndex(bool wrap) const
{
    if (isEmpty())
        return std::nullopt;
    // Without a current entry, stepping back also starts at the first available entry, not at the
    // last.
    if (!m_currentIndex)
        return firstAvailableIndex();
    const qsizetype current = *m_currentIndex;
    if (const std::optional<qsizetype> before = firstAvailableBetween(current - 1, -1))
        return before;
    // With five entries and the current one at 2, this tries 4, 3 and 2, after 1 and 0 were tried
    // above.
    return wrap ? firstAvailableBetween(count() - 1, current - 1) : std::nullopt;
}

std::optional<qsizetype> PlaybackQueue::firstTrackIndex(const QStringList& ids) const
{
    // The order of `ids` plays no part; the queue's order decides which match is first.
    const QSet<QString> wanted(ids.begin(), ids.end());
    for (qsizetype i = 0; i < count(); ++i) {
        if (wanted.contains(m_tracks[i].id))
            return i;
    }
    return std::nullopt;
}

QHash<QString, qsizetype> PlaybackQueue::trackIndexesByID(std::span<const QString> ids) const
{
    return vesk::trackIndexesByID(m_tracks, ids);
}

PlaybackQueue::Removal PlaybackQueue::removeTracks(const QSet<qsizetype>& offsets)
{
    Removal removal;
    QList<qsizetype> valid;
    for (qsizetype offset : offsets) {
        if (isValidIndex(offset))
            valid.append(offset);
    }
    std::sort(valid.begin(), valid.end());
    removal.currentRemoved = m_currentIndex && offsets.contains(*m_currentIndex);
    // When no offset is valid, the smallest one given is reported all the same; with no offsets at
    // all it stays 0.
    if (!valid.isEmpty())
        removal.smallestOffset = valid.first();
    else if (!offsets.isEmpty())
        removal.smallestOffset = *std::min_element(offsets.begin(), offsets.end());
    // The ids are read before anything is removed, while the offsets still fit the list.
    for (qsizetype offset : valid)
        removal.removedIDs.insert(m_tracks[offset].id);
    // Removing from the back keeps the remaining offsets right: of 1 and 3, entry 3 goes first and
    // 1 still names the same entry.
    for (auto it = valid.rbegin(); it != valid.rend(); ++it)
        m_tracks.removeAt(*it);
    // An id another entry still holds is not gone from the queue.
    if (!removal.removedIDs.isEmpty())
        for (const Track& track : std::as_const(m_tracks))
            removal.removedIDs.remove(track.id);

    if (removal.currentRemoved) {
        m_currentIndex.reset();
    } else if (m_currentIndex) {
        // Each removed entry below the current one moves it up by one: with 1 and 3 removed,
        // current 5 becomes 3.
        const qsizetype current = *m_currentIndex;
        const qsizetype below = std::count_if(valid.begin(), valid.end(), [&](qsizetype o) { return o < current; });
        setCurrentIndex(std::max<qsizetype>(0, current - below));
    }
    rebuildPathSnapshot();
    return removal;
}

std::optional<qsizetype> PlaybackQueue::moveTrack(qsizetype source, qsizetype destination)
{
    if (!isValidIndex(source))
        return std::nullopt;
    destination = std::clamp<qsizetype>(destination, 0, count());
    // These are the gaps just before and just after the entry, where it already is.
    if (destination == source || destination == source + 1)
        return std::nullopt;

    const Track moved = m_tracks.takeAt(source);
    QString snapshotEntry = moved.id;
    // The id list can be shorter than the track list. An entry it holds is moved as it stands;
    // otherwise the track's own id is inserted.
    bool snapshotInStep = source < m_pathSnapshot.size();
    if (snapshotInStep)
        snapshotEntry = m_pathSnapshot.takeAt(source);
    // Taking the entry out shifts the gaps above it down by one: moving entry 1 to gap 4 inserts
    // it at 3.
    const qsizetype insertion = source < destination ? destination - 1 : destination;
    m_tracks.insert(insertion, moved);
    if (insertion <= m_pathSnapshot.size())
        m_pathSnapshot.insert(insertion, snapshotEntry);
    else
        rebuildPathSnapshot();

    // Ids may repeat in the queue, so the current entry is followed by
    // position, never looked up again by id.
    if (m_currentIndex) {
        // Entries between the old and new place shift by one towards the old place. Moving 1 to 3
        // turns current 2 into 1 and 3 into 2; moving 3 to 1 turns current 1 into 2.
        const qsizetype current = *m_currentIndex;
        if (current == source)
            m_currentIndex = insertion;
        else if (source < current && current <= insertion)
            m_currentIndex = current - 1;
        else if (insertion <= current && current < source)
            m_currentIndex = current + 1;
    }
    return insertion;
}

} // namespace vesk
