/*
 * Hands the state's track loads to the prepared-audio playback, which reports whether the load
 * succeeded.
 */
#include "state/appstate/AppStatePreparedAudioHost.h"

namespace vesk {

bool AppState::loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume)
{
    return m_preparedAudio->loadCurrentTrack(track, autoplay, startSeconds, volume);
}

} // namespace vesk
