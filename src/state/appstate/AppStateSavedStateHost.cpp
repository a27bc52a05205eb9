/*
 * Carries out the restore steps that need several parts of the state at once: loading the restored
 * track, or stopping where there is none to load.
 */
#include "state/appstate/AppStateSavedStateHost.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <algorithm>

namespace vesk {

// A load still meant to play and a track waiting for its relink count as playing, so a save made
// meanwhile doesn't record a pause.
bool AppState::SavedStateHost::isPlaying() const
{
    return m_state.m_transport->isPlaying() || m_state.m_preparedAudio->meansToPlayCurrentTrack()
        || m_state.m_playbackStateRestore.currentAwaitsRelinkToPlay();
}

void AppState::SavedStateHost::loadRestoredCurrentTrack(const Track& track, double position, bool autoplay)
{
    const std::optional<LibraryTrackRecord> record = m_state.m_library.record(track.id);
    // A segment's position counts from its start: 180 plus 42 loads at 222. A whole file takes the
    // larger of position and start offset, so 5 and 12 give 12.
    const double offset = track.segmentStart ? position : std::max(position, QueueTransport::startOffset(track, record));
    m_state.m_preparedAudio->loadCurrentTrack(track, autoplay, track.segmentStart.value_or(0) + offset,
        QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

void AppState::SavedStateHost::stopWithoutCurrentTrack()
{
    m_state.m_transport->setIsPlayingValue(false);
    m_state.resetCurrentArtwork();
    m_state.m_player.stop();
}

void AppState::SavedStateHost::stopAtMissingCurrentTrack(const Track& track, double position, double duration)
{
    m_state.stopAtMissingCurrentTrack(track, position, duration);
}

} // namespace vesk
