#include "state/appstate/AppStateNavigationHost.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <QDateTime>

namespace vesk {

void AppState::NavigationHost::setEngineABLoop(std::optional<double> start, std::optional<double> end)
{
    m_state.m_player.setABLoop(start, end);
}

std::optional<LibraryTrackRecord> AppState::NavigationHost::libraryRecord(const QString& trackID) const
{
    return m_state.m_library.record(trackID);
}

void AppState::NavigationHost::countPlay(const QString& trackID)
{
    m_state.m_library.updateRecord(trackID, QDateTime::currentDateTimeUtc());
}

void AppState::NavigationHost::pausePlayer()
{
    m_state.m_player.pause();
}

void AppState::NavigationHost::seekPlayer(double seconds)
{
    m_state.m_player.seek(seconds);
}

bool AppState::NavigationHost::endStreamSession()
{
    return m_state.m_sessions->endStreamSession();
}

} // namespace vesk
