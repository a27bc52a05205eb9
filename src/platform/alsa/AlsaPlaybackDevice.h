#pragma once

#include <QString>

namespace vesk {

// A playback PCM device of a sound card, as enumeration finds it.
struct AlsaPlaybackDevice {
    int card = -1;      // the card's index, as used by "Audio<N>" reservations
    QString cardId;     // the card's stable id, e.g. "PCH"
    QString cardName;   // e.g. "HDA Intel PCH"
    int device = 0;     // the PCM device number on the card
    QString pcmName;    // e.g. "ALC892 Analog"; may be empty

    // The stable identity "hw:CARD=<card id>,DEV=<n>". It survives reboots
    // and re-plugging, unlike the card index. Opening it reaches the
    // hardware directly, without any conversion.
    QString uid() const;
    // The same device through ALSA's plug layer, which converts sample
    // format, channels and rate where the hardware needs it.
    QString convertingPcmName() const;
    // "<card name>: <PCM name>", or the card name alone when the PCM has none.
    QString displayName() const;

    friend bool operator==(const AlsaPlaybackDevice&, const AlsaPlaybackDevice&) = default;
};

} // namespace vesk
