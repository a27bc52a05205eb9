/*
 * Gives the prepared-audio loads a narrow view of the state: they read the current track, report
 * errors, set the playing value and ask for the next track to be prepared. Each call is forwarded
 * at once and nothing is kept here.
 */
#pragma once

#include "state/appstate/AppState.h"
#include "state/preparedaudio/PreparedAudioPlayback.h"

namespace vesk {

// The state as the prepared-audio loads see it.
class AppState::PreparedAudioHost final : public PreparedAudioPlayback::Host {
public:
    explicit PreparedAudioHost(AppState& state)
        : m_state(state)
    {
    }

    std::optional<Track> currentTrack() const override { return m_state.currentTrack(); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void setIsPlayingValue(bool playing) override { m_state.m_transport->setIsPlayingValue(playing); }
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }

private:
    AppState& m_state;
};

} // namespace vesk
