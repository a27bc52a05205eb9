// The shuffle path of the transport: which track comes next while shuffle
// is on, what playing a track tells the shuffle cycle, and stepping back
// through what was played.

#include "state/appstate/AppState.h"

namespace vesk {

void AppState::resetShuffleQueue()
{
    m_shuffle.reset(m_shuffleMode, m_queue.tracks(), m_queue.currentIndex());
}

void AppState::restoreShuffleState(const std::optional<QStringList>& savedQueueIDs,
    const std::optional<QStringList>& savedHistoryIDs)
{
    m_shuffle.restore(m_shuffleMode, m_queue.tracks(), m_queue.currentIndex(), savedQueueIDs, savedHistoryIDs);
}

void AppState::recordShuffleSelection(qsizetype index, bool appendToHistory)
{
    m_shuffle.recordSelection(m_queue.tracks(), index, appendToHistory);
}

std::optional<qsizetype> AppState::nextShuffleIndex(bool wrap)
{
    return m_shuffle.nextIndex(m_queue.tracks(), m_queue.currentIndex(), wrap);
}

bool AppState::stepBackInShuffleHistory()
{
    // The entry dropped from the history stays dropped even when the one
    // before it can no longer play.
    const std::optional<qsizetype> previous = m_shuffle.stepBackInHistory();
    if (!previous || !m_queue.isAvailable(*previous))
        return false;
    playTrack(*previous, true, false);
    return true;
}

std::optional<qsizetype> AppState::upcomingTrackIndex(bool wrap)
{
    if (m_queue.isEmpty())
        return std::nullopt;
    if (!m_shuffleMode)
        return m_queue.nextIndex(wrap);
    return m_shuffle.upcomingIndex(m_queue.tracks());
}

} // namespace vesk
