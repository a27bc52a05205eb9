/*
 * Joins three host interfaces in one object, so that navigation, looping and end-of-track handling
 * reach the same settings, transport, player and library. Short forwards stand inline here; the
 * rest are defined in the .cpp file. Calls arrive through the interfaces and go straight on to the
 * owner of the value, which leaves nothing here to keep in step.
 */
#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// The application state as its queue navigation, A-B loop and track end
// see it.
class AppState::NavigationHost final : public QueueNavigation::Host, public ABLoop::Host, public TrackEnd::Host {
public:
    // Keeps a reference rather than a copy, so the state must outlive this host.
    explicit NavigationHost(AppState& state)
        : m_state(state)
    {
    }

    bool shuffleMode() const override { return m_state.m_settings.shuffleMode(); }
    void tracksDidChange(bool contentChanged, bool availabilityChanged) override
    {
        m_state.m_transport->tracksDidChange(contentChanged, availabilityChanged);
    }
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }

    double progress() const override;
    std::optional<Track> currentTrack() const override { return m_state.currentTrack(); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void setEngineABLoop(std::optional<double> start, std::optional<double> end) override;

    bool isPlaying() const override { return m_state.m_transport->isPlaying(); }
    RepeatMode repeatMode() const override { return m_state.m_settings.repeatMode(); }
    std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const override;
    // This setter and the next two go to the transport, while seekPlayer() and pausePlayer()
    // address the player itself.
    void setProgressValue(double seconds) override { m_state.m_transport->setProgressValue(seconds); }
    void setDurationValue(double seconds) override { m_state.m_transport->setDurationValue(seconds); }
    void setIsPlayingValue(bool playing) override { m_state.m_transport->setIsPlayingValue(playing); }
    void persistProgressIfNeeded(double progressSeconds) override { m_state.m_playbackStatePersistence.persistProgressIfNeeded(progressSeconds); }
    void schedulePlaybackStateSave() override { m_state.schedulePlaybackStateSave(); }
    void countPlay(const QString& trackID) override;
    void pausePlayer() override;
    void seekPlayer(double seconds) override;
    // The host interface has no counterpart for playTrack()'s last argument; calls made through it
    // pass true.
    void playTrack(qsizetype index, bool playing) override { m_state.playTrack(index, playing, true); }
    bool endStreamSession() override;
    bool outputHoldsTrackEnd() const override;
    std::optional<QString> trackFollowingTheEnd() const override;
    void changeWhatFollowsTheEndOnlyInTime() override;

private:
    AppState& m_state;
};

} // namespace vesk
