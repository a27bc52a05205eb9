#pragma once

#include "AlsaPlaybackDevice.h"

#include <QList>
#include <QString>

namespace vesk {

// Reads the sound cards and ALSA's configuration afresh on every call; keeps
// no state. May be called from any thread.
namespace AlsaDeviceEnumerator {

// Every playback PCM device of every card, cards in index order and devices
// in device order, at most `maxDevices` in all. Cards whose control
// interface cannot be opened or that have no id are skipped.
QList<AlsaPlaybackDevice> playbackDevices(int maxDevices);

// ALSA's `default` PCM as the current configuration defines it.
struct DefaultOutput {
    bool defined = false;   // the configuration has a `pcm.default`
    QString description;    // first line of its name hint; may be empty
};
DefaultOutput defaultOutput();

} // namespace AlsaDeviceEnumerator

} // namespace vesk
