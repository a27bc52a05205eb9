#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// The application state as its queue navigation sees it.
class AppState::NavigationHost final : public QueueNavigation::Host {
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

private:
    AppState& m_state;
};

} // namespace vesk
