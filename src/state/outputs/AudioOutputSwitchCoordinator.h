#pragma once

#include "playback/AudioOutputDevice.h"
#include "playback/AudioOutputManager.h"

#include "core/VeskResult.h"

#include <QString>

#include <mutex>

namespace vesk {

// Carries out the user's choice of an output device, one request at a
// time, in the order of the requests' numbers: a request whose number is
// below one that already ran is dropped. Linux has no system-wide default
// output to switch, so switching confirms that the chosen device is still
// present; the engine is routed to it by the caller.
//
// May be called from any thread; calls are serialized.
class AudioOutputSwitchCoordinator {
public:
    enum class Outcome { switched, dropped };

    explicit AudioOutputSwitchCoordinator(AudioOutputManager manager);

    // Fails with "Could not switch ALSA audio output to <name>." when the
    // device is gone.
    VeskResult<Outcome> switchOutput(const AudioOutputDevice& device, quint64 sequence);

private:
    AudioOutputManager m_manager;
    std::mutex m_lock;
    quint64 m_highestSequence = 0;
};

} // namespace vesk
