/*
 * Looks up library records, takes removed tracks out of the favourites and hands loading to the
 * prepared-audio playback on the transport's behalf; IDs that are not favourites make no
 * difference to the subtraction.
 */
#include "state/appstate/AppStateTransportHost.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "library/MusicLibraryStore.h"

namespace vesk {

std::optional<LibraryTrackRecord> AppState::TransportHost::libraryRecord(const QString& trackID) const
{
    return m_state.m_library.record(trackID);
}

void AppState::TransportHost::removeFavorites(const QSet<QString>& trackIDs)
{
    m_state.setFavoriteTrackIDs(m_state.favoriteTrackIDs() - trackIDs);
}

bool AppState::TransportHost::loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume)
{
    return m_state.m_preparedAudio->loadCurrentTrack(track, autoplay, startSeconds, volume);
}

} // namespace vesk
