/*
 * Moves the state's volume by one step and clamps it at the end it approaches: 0.98 goes up to 1,
 * 0.03 down to 0.
 */
#include "app/VolumeSteps.h"

#include "state/appstate/AppState.h"

#include <algorithm>

namespace vesk {

void raiseVolume(AppState& state)
{
    state.setVolume(std::min(state.volume() + kVolumeStep, 1.0f));
}

void lowerVolume(AppState& state)
{
    const float lowered = state.volume() - kVolumeStep;
    state.setVolume(lowered <= 0 ? 0.0f : lowered);
}

} // namespace vesk
