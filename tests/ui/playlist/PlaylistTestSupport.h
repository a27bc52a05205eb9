#pragma once

// What the playlist widget tests share: a state over scratch files with a
// queue, and ways to let the table's queued update and background search
// finish.

#include "state/AppStateTestSupport.h"
#include "state/SignalCounter.h"

#include "ui/playlist/PlaylistTableModel.h"

#include <QStringList>
#include <QThreadPool>

#include <future>

namespace vesk::test {

// Lets the model's queued update and any search it started run to the end.
inline bool settle(const PlaylistTableModel& model)
{
    return waitUntil([&] { return !model.isUpdateQueued() && !model.isSearching(); });
}

// The titles the rows show, in row order.
inline QStringList shownTitles(const PlaylistTableModel& model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.index(row, 0).data().toString());
    return titles;
}

inline QStringList queueTitles(const AppState& state)
{
    QStringList titles;
    for (const Track& track : state.tracks())
        titles.append(track.title);
    return titles;
}

// Types `text` into the search and waits for the state to apply it after
// its typing pause.
inline bool typeSearch(AppState& state, const QString& text)
{
    state.setPlaylistSearchInput(text);
    return waitUntil([&] { return state.playlistSearchText() == text.trimmed(); });
}

// Keeps every thread of the global pool busy until released, so background
// searches wait in its queue and a test decides when they run.
class BlockedThreadPool {
public:
    BlockedThreadPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        const std::shared_future<void> released = m_release.get_future().share();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([released] { released.wait(); });
    }
    ~BlockedThreadPool() { release(); }

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

} // namespace vesk::test
