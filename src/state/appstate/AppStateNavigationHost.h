#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// The application state as its queue navigation and A-B loop see it.
class AppState::NavigationHost final : public QueueNavigation::Host, public ABLoop::Host {
public:
    explicit NavigationHost(AppState& state)
        : m_state(state)
    {
    }

    bool shuffleMode() const override { return m_state.m_shuffleMode; }
    void tracksDidChange(bool contentChanged, bool availabilityChanged) override
    {
        m_state.tracksDidChange(contentChanged, availabilityChanged);
    }
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }

    double progress() const override { return m_state.m_progress; }
    std::optional<Track> currentTrack() const override { return m_state.currentTrack(); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void setEngineABLoop(std::optional<double> start, std::optional<double> end) override
    {
        m_state.m_player->setABLoop(start, end);
    }

private:
    AppState& m_state;
};

} // namespace vesk
