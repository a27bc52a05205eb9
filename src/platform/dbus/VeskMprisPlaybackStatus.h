#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Playback state as the desktop's media controls show it. Pause is told by
// the status, never by a zero rate.
enum class VeskMprisPlaybackStatus {
    Stopped,
    Playing,
    Paused,
};

// "Playing", "Paused" or "Stopped": the values the MPRIS PlaybackStatus
// property carries.
QString veskMprisPlaybackStatusString(VeskMprisPlaybackStatus status);
std::optional<VeskMprisPlaybackStatus> veskMprisPlaybackStatusFromString(const QString& text);

} // namespace vesk
