// The next/previous choice of the transport: Up Next, which plays before the
// queue goes on in its own (or shuffle) order; the shuffle cycle, what
// playing a track tells it, and stepping back through what was played.

#include "state/queue/QueueNavigation.h"

namespace vesk {

QueueNavigation::QueueNavigation(Host& host, const PlaybackQueue& queue, ShuffleRandomSource random,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_shuffle(std::move(random))
{
}

// ---- Choosing ----

std::optional<qsizetype> QueueNavigation::nextToPlay(bool wrap)
{
    // Up Next goes first, and taking from it changes it, so this is for a real step;
    // upcomingIndex() is the look-ahead.
    if (const std::optional<qsizetype> index = dequeueUpNextIndex())
        return index;
    return nextTrackIndex(wrap);
}

std::optional<qsizetype> QueueNavigation::nextTrackIndex(bool wrap)
{
    if (m_queue.isEmpty())
        return std::nullopt;
    if (m_host.shuffleMode())
        return m_shuffle.nextIndex(m_queue.tracks(), m_queue.currentIndex(), wrap);
    return m_queue.nextIndex(wrap);
}

// Looks in the same order as nextToPlay(), but peeks at Up Next instead of dequeuing, and neither
// emits a signal nor calls the host to report a change.
std::optional<qsizetype> QueueNavigation::upcomingIndex(bool wrap)
{
    std::optional<qsizetype> index;
    const std::span<const QString> pending = m_upNext.pendingTrackIDs();
    if (!pending.empty()) {
        const QHash<QString, qsizetype> indexes = m_queue.trackIndexesByID(pending);
        index = m_upNext.peek(playableIndexes(indexes));
    }
    if (!index)
        index = upcomingTrackIndex(wrap);
    return index;
}

std::optional<qsizetype> QueueNavigation::upcomingTrackIndex(bool wrap)
{
    if (m_queue.isEmpty())
        return std::nullopt;
    if (!m_host.shuffleMode())
        return m_queue.nextIndex(wrap);
    // `wrap` has no influence on the look-ahead while shuffle is on.
    return m_shuffle.upcomingIndex(m_queue.tracks());
}

std::optional<qsizetype> QueueNavigation::stepBackInShuffleHistory()
{
    if (!m_host.shuffleMode())
        return std::nullopt;
    // The entry dropped from the history stays dropped even when the one
    // before it can no longer play.
    const std::optional<qsizetype> previous = m_shuffle.stepBackInHistory();
    // The availability check also turns away an index that no longer lies in the queue.
    if (!previous || !m_queue.isAvailable(*previous))
        return std::nullopt;
    return previous;
}

// ---- Shuffle cycle ----

void QueueNavigation::resetShuffleQueue()
{
    m_shuffle.reset(m_host.shuffleMode(), m_queue.tracks(), m_queue.currentIndex());
}

void QueueNavigation::restoreShuffleState(const std::optional<QStringList>& savedQueueIDs,
    const std::optional<QStringList>& savedHistoryIDs)
{
    m_shuffle.restore(m_host.shuffleMode(), m_queue.tracks(), m_queue.currentIndex(), savedQueueIDs,
        savedHistoryIDs);
}

void QueueNavigation::recordShuffleSelection(qsizetype index, bool appendToHistory)
{
    m_shuffle.recordSelection(m_queue.tracks(), index, appendToHistory);
}

// ---- Up Next ----

UpNextQueue::PlayableIndex QueueNavigation::playableIndexes(const QHash<QString, qsizetype>& indexes) const
{
    // The returned function holds `indexes` by reference, so the hash must live as long as the
    // function is used. Both callers keep it in a local variable across the call. An id that is
    // not queued, or whose entry is unavailable, gives none.
    return [this, &indexes](const QString& id) -> std::optional<qsizetype> {
        const auto found = indexes.constFind(id);
        if (found != indexes.constEnd() && m_queue.isAvailable(*found))
            return *found;
        return std::nullopt;
    };
}

std::optional<qsizetype> QueueNavigation::dequeueUpNextIndex()
{
    const std::span<const QString> pending = m_upNext.pendingTrackIDs();
    if (pending.empty()) {
        // With nothing pending there is no dequeue to report; the list is compacted, and a signal
        // follows only if that moved the head.
        compactUpNext(true);
        return std::nullopt;
    }
    // The hash is built before the dequeue, since `pending` is a span that owns no ids and the
    // dequeue works on the queue it came from.
    const QHash<QString, qsizetype> indexes = m_queue.trackIndexesByID(pending);
    const std::optional<qsizetype> index = m_upNext.dequeue(playableIndexes(indexes));
    // Sent whatever the dequeue returned, so also when no pending id could be played and the
    // choice falls back to the queue's own order.
    Q_EMIT upNextTrackIDsChanged();
    m_host.tracksDidChange(false, false);
    return index;
}

void QueueNavigation::compactUpNext(bool force)
{
    // A changed head is the sign that compacting did something; otherwise no signal goes out.
    const qsizetype headBefore = m_upNext.head();
    m_upNext.compact(force);
    if (m_upNext.head() != headBefore)
        Q_EMIT upNextTrackIDsChanged();
}

void QueueNavigation::addToUpNext(qsizetype index)
{
    if (!m_queue.isAvailable(index))
        return;
    // Up Next holds ids, not positions, so its entries still stand after the queue is reordered.
    m_upNext.add(m_queue.tracks()[index].id);
    upNextEdited();
}

void QueueNavigation::removeFromUpNext(qsizetype index)
{
    // Validity is enough here, unlike when adding: a track that has become unavailable can still
    // be taken out of Up Next.
    if (!m_queue.isValidIndex(index))
        return;
    m_upNext.remove(m_queue.tracks()[index].id);
    upNextEdited();
}

void QueueNavigation::clearUpNext()
{
    // Clearing an empty list causes no signal and no new preparation of the next track.
    if (m_upNext.trackIDs().isEmpty())
        return;
    m_upNext.clear();
    upNextEdited();
}

void QueueNavigation::upNextEdited()
{
    // Views redraw, the look-ahead follows.
    Q_EMIT upNextTrackIDsChanged();
    m_host.refreshUpcomingTrackPreparation();
    m_host.tracksDidChange(false, false);
}

// Only the signal goes out here and in emptyUpNext(). Unlike after the edits above, the host is
// not asked to prepare the next track again, so a caller that needs this has to see to it.
void QueueNavigation::dropFromUpNext(const QSet<QString>& ids)
{
    m_upNext.removeAll(ids);
    Q_EMIT upNextTrackIDsChanged();
}

void QueueNavigation::emptyUpNext()
{
    m_upNext.clear();
    Q_EMIT upNextTrackIDsChanged();
}

void QueueNavigation::mapUpNextIDs(const QHash<QString, QString>& idChanges)
{
    // The signal depends on what mapIDs() reports, so a mapping for which it returns false stays
    // silent.
    if (m_upNext.mapIDs(idChanges))
        Q_EMIT upNextTrackIDsChanged();
}

} // namespace vesk

#include "moc_QueueNavigation.cpp"
