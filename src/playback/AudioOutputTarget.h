#pragma once

#include <QString>

namespace vesk {

// What the output is to be opened on.
struct AudioOutputTarget {
    QString deviceUid;       // the chosen output's UID ("default" for the system default)
    QString pcmName;         // the ALSA PCM to open
    // Hz; the player converts every file to this rate. 0 (the system
    // default): each file plays at its own rate and ALSA converts where the
    // sound server or card needs it.
    unsigned sampleRate = 0;
    // Opened on the hardware directly, with the card reserved for this
    // process: no conversion, so `sampleRate` is one the device accepts.
    bool exclusive = false;

    friend bool operator==(const AudioOutputTarget&, const AudioOutputTarget&) = default;
};

} // namespace vesk
