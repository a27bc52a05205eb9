#pragma once

namespace vesk {

class AppState;

// One step of the volume keys and commands: 0.05 up to at most 1, or down
// to 0 (a step that would reach 0 or less gives 0), in single precision;
// the engine follows the state's new volume.
inline constexpr float kVolumeStep = 0.05f;
void raiseVolume(AppState& state);
void lowerVolume(AppState& state);

} // namespace vesk
