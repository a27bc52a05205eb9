#pragma once

#include <QString>

namespace vesk {

// What the output is to be opened on.
struct AudioOutputTarget {
    QString deviceUid;       // the chosen output's UID ("default" for the system default)
    QString pcmName;         // the ALSA PCM to open
    unsigned sampleRate = 0; // Hz; the player converts every file to this rate
    // Opened on the hardware directly, with the card reserved for this
    // process: no conversion, so `sampleRate` is one the device accepts.
    bool exclusive = false;

    friend bool operator==(const AudioOutputTarget&, const AudioOutputTarget&) = default;
};

} // namespace vesk
