/*
 * Lets the queue's transport act on the rest of the application through the Host interface instead
 * of through AppState itself. A call arrives from the transport and is forwarded to AppState or to
 * the member that does the work, such as the player, the settings or the saved playback state.
 * Values are read afresh on each call and nothing is cached here.
 */
#pragma once

#include "state/appstate/AppState.h"

#include "playback/PlayerEngine.h"

namespace vesk {

// The application state as the queue's transport sees it: the settings,
// the current index and the entries' announcements, the artwork, the saves
// and the engine.
class AppState::TransportHost final : public QueueTransport::Host {
public:
    // Stores the reference without using it, so construction has no effect on the state.
    explicit TransportHost(AppState& state)
        : m_state(state)
    {
    }

    bool shuffleMode() const override { return m_state.m_settings.shuffleMode(); }
    RepeatMode repeatMode() const override { return m_state.m_settings.repeatMode(); }
    void setRepeatMode(RepeatMode mode) override { m_state.setRepeatMode(mode); }
    std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const override;
    void setTracksValue(QList<Track> tracks) override { m_state.setTracksValue(std::move(tracks)); }
    void setCurrentIndexValue(std::optional<qsizetype> index) override { m_state.setCurrentIndexValue(index); }
    // The signal is AppState's own, so listeners connected to the state hear of changes the
    // transport made to the queue.
    void notifyTracksChanged() override { Q_EMIT m_state.tracksChanged(); }
    void notifyCurrentIndexChanged() override { Q_EMIT m_state.currentIndexChanged(); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void removeFavorites(const QSet<QString>& trackIDs) override;
    // Returns whether the track needs preparation first, which a caller can use to hold back
    // preparing the upcoming one.
    bool loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume) override;
    void refreshCurrentArtwork(const Track& track) override { m_state.refreshCurrentArtwork(track); }
    void resetCurrentArtwork() override { m_state.resetCurrentArtwork(); }
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }
    void schedulePlaybackStateSave() override { m_state.schedulePlaybackStateSave(); }
    void clearSavedPlaybackState() override { m_state.m_playbackStatePersistence.clearSavedPlaybackState(); }
    void cancelIndexBuilds() override { m_state.cancelIndexBuilds(); }
    void stopPlayer() override { m_state.m_player.stop(); }
    void stopPlayerAtUnplayableTrack(const Track& track) override { m_state.m_player.stopAtUnplayableTrack(track); }
    // The toggle comes first, because the sessions are told the player's intention after it: true
    // if it is now meant to play, false if it was paused.
    void togglePlayerPlayPause() override
    {
        m_state.m_player.togglePlayPause();
        m_state.m_sessions->handlePlayRequest(m_state.m_player.shouldPlayWhenReady());
    }
    void seekPlayer(double seconds) override { m_state.m_player.seek(seconds); }
    void reportHeardTrackEnd() override { m_state.m_player.reportEndIfHeard(); }
    std::optional<QString> trackFollowingTheEnd() const override { return m_state.m_player.followingTrackID(); }
    void setRemoteQueueAbilities(const RemoteQueueAbilities& abilities) override
    {
        m_state.m_player.setRemoteQueueAbilities(abilities);
    }

private:
    // Not owned; it must stay valid for as long as the transport uses this host.
    AppState& m_state;
};

} // namespace vesk
