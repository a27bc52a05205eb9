/*
 * Passes the hosts' requests on to the parts of the application state that do the work: the
 * player, the transport, the library and the stream sessions. It keeps no data of its own, so a
 * value read here is as current as its owner. Only progress() decides anything, choosing between
 * the player's heard time and the transport's position.
 */
#include "state/appstate/AppStateNavigationHost.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <QDateTime>

#include <algorithm>

namespace vesk {

void AppState::NavigationHost::setEngineABLoop(std::optional<double> start, std::optional<double> end)
{
    m_state.m_player.setABLoop(start, end);
}

double AppState::NavigationHost::progress() const
{
    // The engine's heard position while it has the current track loaded;
    // the queue's own value otherwise (a track still being prepared).
    const std::optional<Track> current = m_state.currentTrack();
    const std::optional<Track> loaded = m_state.m_player.currentTrack();
    if (current && loaded && loaded->id == current->id) {
        // Heard time counts from the start of the file, so the segment's start is taken off: 130 s
        // heard in a segment starting at 120 s gives 10 s, while 119.5 s gives 0 instead of a
        // negative position.
        if (const std::optional<double> heard = m_state.m_player.heardTime())
            return std::max(0.0, *heard - current->segmentStart.value_or(0));
    }
    return m_state.m_transport->progress();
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

bool AppState::NavigationHost::outputHoldsTrackEnd() const
{
    return m_state.m_player.holdsCurrentTrackEnd();
}

std::optional<QString> AppState::NavigationHost::trackFollowingTheEnd() const
{
    return m_state.m_player.followingTrackID();
}

void AppState::NavigationHost::changeWhatFollowsTheEndOnlyInTime()
{
    m_state.m_player.changeWhatFollowsTheEndOnlyInTime();
}

} // namespace vesk
