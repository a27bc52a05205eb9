#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Which output to play on and how. With no device UID (absent or empty, or
// the system default's UID) playback follows the system's default output and
// neither option applies.
struct AudioOutputPolicy {
    std::optional<QString> deviceUID;
    // Run the device at each file's own sample rate when it accepts it.
    bool matchSampleRate = false;
    // Take the card from any sound server and play on the hardware directly,
    // for this process alone.
    bool exclusiveMode = false;

    friend bool operator==(const AudioOutputPolicy&, const AudioOutputPolicy&) = default;
};

} // namespace vesk
