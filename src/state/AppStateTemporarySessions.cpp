// Ending a radio or podcast session: the queue it set aside comes back.

#include "state/AppState.h"

namespace vesk {

void AppStateServices::restoreQueueSnapshot(AppState& state, TemporarySession session, bool reload)
{
    state.restoreQueueSnapshot(session, reload);
}

void AppState::restoreQueueSnapshot(TemporarySession session, bool resume)
{
    if (session == TemporarySession::preview) {
        cancelPreview(resume);
        return;
    }
    const bool radio = session == TemporarySession::radio;
    if (!(radio ? m_isStreamingRadio : m_isStreamingPodcast))
        return;
    m_player->stop();
    std::optional<PreviewQueueSnapshot> snapshot =
        std::exchange(radio ? m_radioQueueSnapshot : m_podcastQueueSnapshot, std::nullopt);
    if (radio) {
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
    } else {
        m_isStreamingPodcast = false;
        Q_EMIT isStreamingPodcastChanged();
    }
    m_suppressPlaybackPersistence = false;

    if (!snapshot) {
        setTracksValue({});
        m_queue.setPathSnapshot({});
        setCurrentIndexValue(std::nullopt);
        setProgressValue(0);
        setDurationValue(0);
        setIsPlayingValue(false);
        resetCurrentArtwork();
        tracksDidChange(true, true);
        return;
    }
    putSetAsideQueueBack(*snapshot);
    if (!resume || !resumeSetAsideTrack(*snapshot)) {
        setIsPlayingValue(false);
        resetCurrentArtwork();
    }
    schedulePlaybackStateSave();
}

} // namespace vesk
