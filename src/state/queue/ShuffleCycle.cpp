/*
 * Draws the shuffled play order from two lists of queue indexes. m_queue is filled by reset,
 * refill or restore and used up by nextIndex and recordSelection; m_history grows as tracks start
 * and shrinks when Previous steps back. Before the next index is taken or looked up in m_queue,
 * prune clears both lists of entries that cannot play. The history also shapes each refill, where
 * smartShuffledOrder puts recently played tracks last. Saved state holds track ids instead of
 * indexes, and restore maps them back.
 */
#include "state/queue/ShuffleCycle.h"

#include "state/queue/TrackIndexesByID.h"

#include <QSet>

#include <algorithm>
#include <span>

namespace vesk {

namespace {

bool isPlayableIndex(const QList<Track>& tracks, qsizetype index)
{
    return index >= 0 && index < tracks.size() && tracks[index].isAvailable;
}

QStringList idsOfLastEntries(const QList<qsizetype>& indexes, const QList<Track>& tracks)
{
    QStringList ids;
    // With 100,003 entries the copy starts at 3, so the first three are left out.
    const qsizetype first = std::max<qsizetype>(0, indexes.size() - ShuffleCycle::kMaxHistoryEntries);
    ids.reserve(indexes.size() - first);
    for (qsizetype i = first; i < indexes.size(); ++i) {
        if (indexes[i] >= 0 && indexes[i] < tracks.size())
            ids.append(tracks[indexes[i]].id);
    }
    return ids;
}

} // namespace

ShuffleCycle::ShuffleCycle(ShuffleRandomSource random)
    : m_random(std::move(random))
{
}

QList<qsizetype> ShuffleCycle::availableIndexes(const QList<Track>& tracks,
    std::optional<qsizetype> excluding) const
{
    QList<qsizetype> indexes;
    indexes.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // An empty `excluding` compares unequal to every index, so nothing is left out then.
        if (tracks[i].isAvailable && i != excluding)
            indexes.append(i);
    }
    return indexes;
}

// The order lists the next track first; the queue is consumed from its end.
void ShuffleCycle::queueInPlayOrder(const QList<qsizetype>& order)
{
    // The order 4, 1, 3 is stored as 3, 1, 4, so takeLast hands out 4 first without shifting the
    // rest.
    m_queue = QList<qsizetype>(order.crbegin(), order.crend());
}

void ShuffleCycle::appendToHistory(qsizetype index)
{
    if (m_history.isEmpty() || m_history.last() != index)
        m_history.append(index);
}

void ShuffleCycle::reset(bool shuffleOn, const QList<Track>& tracks, std::optional<qsizetype> currentIndex)
{
    m_queue.clear();
    m_history.clear();
    if (!shuffleOn)
        return;
    if (!currentIndex || *currentIndex < 0 || *currentIndex >= tracks.size()) {
        // Needs no reversal: a plain shuffle favours neither end.
        m_queue = availableIndexes(tracks, std::nullopt);
        shuffleInPlace(m_queue, m_random);
        return;
    }
    m_history.append(*currentIndex);
    // The history holds just the current index, which is not among the candidates, so this comes
    // out as a plain shuffle.
    queueInPlayOrder(smartShuffledOrder(availableIndexes(tracks, currentIndex), m_history));
}

void ShuffleCycle::recordSelection(const QList<Track>& tracks, qsizetype index, bool appendToHistory)
{
    if (index < 0 || index >= tracks.size())
        return;
    // A track picked by hand may still be waiting in the cycle; left there, it would be drawn a
    // second time. One drawn by nextIndex is already gone.
    m_queue.removeAll(index);
    if (appendToHistory)
        this->appendToHistory(index);
    // With 3 tracks and the history 0, 1, 2, 0 the cap is 3, and the oldest entry goes, leaving 1,
    // 2, 0.
    const qsizetype cap = std::min(tracks.size(), kMaxHistoryEntries);
    if (m_history.size() > cap)
        m_history.remove(0, m_history.size() - cap);
}

std::optional<qsizetype> ShuffleCycle::nextIndex(const QList<Track>& tracks,
    std::optional<qsizetype> currentIndex, bool wrap)
{
    if (tracks.isEmpty())
        return std::nullopt;
    // A refill would leave out the current track and find no other, so repeating a one-track queue
    // is answered here.
    if (tracks.size() == 1) {
        if (wrap && tracks.first().isAvailable)
            return currentIndex.value_or(0);
        return std::nullopt;
    }
    prune(tracks);
    if (m_queue.isEmpty()) {
        if (!wrap)
            return std::nullopt;
        refill(tracks, currentIndex);
    }
    // Still empty after a refill when no track other than the current one is available.
    if (m_queue.isEmpty())
        return std::nullopt;
    return m_queue.takeLast();
}

std::optional<qsizetype> ShuffleCycle::upcomingIndex(const QList<Track>& tracks)
{
    if (tracks.isEmpty())
        return std::nullopt;
    prune(tracks);
    if (m_queue.isEmpty())
        return std::nullopt;
    return m_queue.last();
}

std::optional<qsizetype> ShuffleCycle::stepBackInHistory()
{
    // A lone entry is the track now playing, with nothing before it to return to.
    if (m_history.size() <= 1)
        return std::nullopt;
    m_history.removeLast();
    return m_history.last();
}

void ShuffleCycle::prune(const QList<Track>& tracks)
{
    const auto unplayable = [&](qsizetype index) { return !isPlayableIndex(tracks, index); };
    m_queue.removeIf(unplayable);
    m_history.removeIf(unplayable);
}

void ShuffleCycle::refill(const QList<Track>& tracks, std::optional<qsizetype> excluding)
{
    queueInPlayOrder(smartShuffledOrder(availableIndexes(tracks, excluding), m_history));
}

QList<qsizetype> ShuffleCycle::smartShuffledOrder(QList<qsizetype> candidates,
    const QList<qsizetype>& history) const
{
    QSet<qsizetype> candidateSet;
    candidateSet.reserve(candidates.size());
    // Keeps the first of each repeated index. The set filled on the way later tells which history
    // entries are candidates.
    candidates.removeIf([&](qsizetype index) {
        if (candidateSet.contains(index))
            return true;
        candidateSet.insert(index);
        return false;
    });
    const qsizetype n = candidates.size();
    if (n <= 1)
        return candidates;

    // Walks the history from its newest entry and stops at n/2 distinct candidates. With
    // candidates 0 to 4 and the history 3, 1, 4, 1 the limit is 2: 1 and 4 count as recent, while
    // 0, 2 and 3 play first.
    QSet<qsizetype> recent;
    for (auto it = history.crbegin(); it != history.crend() && recent.size() < n / 2; ++it) {
        if (candidateSet.contains(*it))
            recent.insert(*it);
    }
    if (recent.isEmpty()) {
        shuffleInPlace(candidates, m_random);
        return candidates;
    }

    QList<qsizetype> earlier;
    QList<qsizetype> later;
    earlier.reserve(n - recent.size());
    later.reserve(recent.size());
    for (qsizetype index : std::as_const(candidates))
        (recent.contains(index) ? later : earlier).append(index);
    // Each part is shuffled on its own; shuffling them together would bring recent tracks back to
    // the front.
    shuffleInPlace(earlier, m_random);
    shuffleInPlace(later, m_random);
    earlier.append(later);
    return earlier;
}

void ShuffleCycle::restore(bool shuffleOn, const QList<Track>& tracks, std::optional<qsizetype> currentIndex,
    const std::optional<QStringList>& savedQueueIDs, const std::optional<QStringList>& savedHistoryIDs)
{
    m_queue.clear();
    m_history.clear();
    if (!shuffleOn)
        return;
    if (!savedQueueIDs || !savedHistoryIDs) {
        reset(shuffleOn, tracks, currentIndex);
        return;
    }
    const bool currentIsValid = currentIndex && *currentIndex >= 0 && *currentIndex < tracks.size();

    const QHash<QString, qsizetype> queueIndexes
        = trackIndexesByID(tracks, std::span<const QString>(savedQueueIDs->cbegin(), savedQueueIDs->cend()));
    QSet<QString> savedQueueIDSet;
    savedQueueIDSet.reserve(savedQueueIDs->size());
    for (const QString& id : *savedQueueIDs) {
        if (savedQueueIDSet.contains(id))
            continue;
        // Ids are noted even when their track is gone or cannot play, so the set holds everything
        // the saved queue named.
        savedQueueIDSet.insert(id);
        const auto found = queueIndexes.constFind(id);
        if (found != queueIndexes.cend() && isPlayableIndex(tracks, *found) && *found != currentIndex)
            m_queue.append(*found);
    }

    const qsizetype firstHistoryID
        = std::max<qsizetype>(0, savedHistoryIDs->size() - kMaxHistoryEntries);
    const std::span<const QString> historyIDs(savedHistoryIDs->cbegin() + firstHistoryID, savedHistoryIDs->cend());
    const QHash<QString, qsizetype> historyIndexes = trackIndexesByID(tracks, historyIDs);
    for (const QString& id : historyIDs) {
        const auto found = historyIndexes.constFind(id);
        if (found != historyIndexes.cend() && isPlayableIndex(tracks, *found))
            appendToHistory(*found);
    }
    // The current track must be the last entry, because stepBackInHistory removes that one and
    // answers the one before it. If the saved history already ended with it, appendToHistory adds
    // nothing.
    if (currentIsValid && tracks[*currentIndex].isAvailable)
        appendToHistory(*currentIndex);

    QSet<QString> historyIDSet;
    historyIDSet.reserve(m_history.size());
    for (qsizetype index : std::as_const(m_history))
        historyIDSet.insert(tracks[index].id);
    const std::optional<QString> currentID
        = currentIsValid ? std::optional<QString>(tracks[*currentIndex].id) : std::nullopt;

    // Available tracks that the saved state does not know, such as ones added to the queue since;
    // without this step they would stay unheard until the next cycle.
    QList<qsizetype> unnamed;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        if (track.isAvailable && track.id != currentID && !savedQueueIDSet.contains(track.id)
            && !historyIDSet.contains(track.id)) {
            unnamed.append(i);
        }
    }
    if (!unnamed.isEmpty()) {
        shuffleInPlace(unnamed, m_random);
        // The front of m_queue plays last. Unnamed 7, 2 before restored 5, 3 gives 7, 2, 5, 3,
        // which plays as 3, 5, 2, 7.
        m_queue = unnamed + m_queue;
    }

    // An empty queue can simply mean a cycle heard to its end. With 4 available tracks and 4 heard
    // ids it stays empty, and the `wrap` of nextIndex decides whether a new cycle starts; with
    // fewer heard ids a new one is drawn now.
    if (m_queue.isEmpty()) {
        const qsizetype availableCount
            = std::count_if(tracks.cbegin(), tracks.cend(), [](const Track& track) { return track.isAvailable; });
        const qsizetype heardCount
            = historyIDSet.size() + (currentID && !historyIDSet.contains(*currentID) ? 1 : 0);
        if (heardCount < availableCount)
            refill(tracks, currentIndex);
    }
}

QStringList ShuffleCycle::savedQueueTrackIDs(const QList<Track>& tracks) const
{
    // The end of m_queue plays soonest, so a cut for length costs only the tracks furthest from
    // playing.
    return idsOfLastEntries(m_queue, tracks);
}

QStringList ShuffleCycle::savedHistoryTrackIDs(const QList<Track>& tracks) const
{
    // Here the newest entries are at the end, so a cut drops the oldest steps of Previous.
    return idsOfLastEntries(m_history, tracks);
}

} // namespace vesk
