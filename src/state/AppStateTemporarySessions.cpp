// Radio and podcast sessions: the one stream track that replaces the queue,
// and the queue that comes back when the session ends.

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
        m_currentPodcastEpisode.reset();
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

void AppState::playStreamTrack(const Track& track, const QString& queuedPath, double duration)
{
    setTracksValue({track});
    m_queue.setPathSnapshot({queuedPath});
    setCurrentIndexValue(0);
    setProgressValue(0);
    setDurationValue(duration);
    setErrorMessage(std::nullopt);
    resetShuffleQueue();
    tracksDidChange(true, true);
    // A stream is handed to the player as it is: no availability check, no
    // preparation, no library record.
    m_player->play(track, true, 0, 1.0f);
    resetCurrentArtwork();
}

} // namespace vesk
