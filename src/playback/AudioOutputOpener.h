#pragma once

#include "AudioOutputTarget.h"

#include "core/VeskResult.h"

namespace vesk {

// Opens and closes the actual output stream; the player's sink implements
// it. The output controller calls it with its operation lock held, from the
// thread that prepares playback.
class AudioOutputOpener {
public:
    virtual ~AudioOutputOpener() = default;

    // Opens the output on `target`. The controller closes any previous
    // output first. A failure carries ALSA's negative error code in `code`
    // and a complete sentence.
    virtual VeskStatus openOutput(const AudioOutputTarget& target) = 0;
    // Closes the output; nothing happens when none is open.
    virtual void closeOutput() = 0;
};

} // namespace vesk
