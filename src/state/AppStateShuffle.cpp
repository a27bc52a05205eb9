// The shuffle path of the transport: which track comes next while shuffle
// is on, what playing a track tells the shuffle cycle, and stepping back
// through what was played.

#include "state/AppState.h"

namespace vesk {

void AppState::resetShuffleQueue()
{
}

void AppState::recordShuffleSelection(qint64 index, bool appendToHistory)
{
}

std::optional<qint64> AppState::nextShuffleIndex(bool wrap)
{
    return m_queue.nextIndex(wrap);
}

bool AppState::stepBackInShuffleHistory()
{
    return false;
}

std::optional<qint64> AppState::upcomingTrackIndex(bool wrap)
{
    if (m_queue.isEmpty())
        return std::nullopt;
    return m_queue.nextIndex(wrap);
}

} // namespace vesk
