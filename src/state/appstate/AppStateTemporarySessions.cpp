// Radio and podcast sessions: starting one sets the queue aside and plays a
// single stream track in its place; ending one puts the queue back.

#include "state/appstate/AppState.h"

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
        setCurrentRadioStation(std::nullopt);
    } else {
        m_isStreamingPodcast = false;
        m_currentPodcastEpisode.reset();
        Q_EMIT isStreamingPodcastChanged();
    }
    m_playbackStatePersistence.setSuppressPlaybackPersistence(false);
    setCurrentStreamTitle(std::nullopt);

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

PreviewQueueSnapshot AppState::snapshotOfQueue() const
{
    PreviewQueueSnapshot snapshot;
    snapshot.tracks = tracks();
    if (playlistPathSnapshot().size() == tracks().size()) {
        snapshot.trackPaths = playlistPathSnapshot();
    } else {
        snapshot.trackPaths.reserve(tracks().size());
        for (const Track& track : tracks())
            snapshot.trackPaths.append(track.id);
    }
    snapshot.currentIndex = currentIndex();
    snapshot.progress = progress();
    snapshot.duration = duration();
    snapshot.wasPlaying = isPlaying();
    return snapshot;
}

void AppState::beginStreamSession(TemporarySession session)
{
    // A new station ends the old one too: its snapshot is then taken of the
    // queue that was just put back.
    endTemporarySessions();
    beginTemporarySession(session, snapshotOfQueue());
    setCurrentStreamTitle(std::nullopt);
}

void AppState::playStreamSessionTrack(const Track& track, const QString& pathEntry, double durationSeconds)
{
    // A conversion still running for the set-aside queue's track must not
    // start playing over the stream.
    m_operations.preparedAudio.cancel();
    setTracksValue({track});
    m_queue.setPathSnapshot({pathEntry});
    setCurrentIndexValue(0);
    setProgressValue(0);
    setDurationValue(durationSeconds);
    setErrorMessage(std::nullopt);
    resetShuffleQueue();
    tracksDidChange(true, true);
    // Straight to the engine: no availability check, conversion or library
    // record belongs to a stream.
    m_player->play(track, true, 0, 1.0f);
    resetCurrentArtwork();
}

} // namespace vesk
