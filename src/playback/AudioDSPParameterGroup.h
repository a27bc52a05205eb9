#pragma once

#include "playback/AudioDSPConfiguration.h"

#include <QList>

namespace vesk {

// The four groups of DSP settings, each sent to the processing tap by one
// configure call of its own.
enum class AudioDSPParameterGroup { Equalizer, Crossfeed, Dither, ChannelMixer };

// The groups in which `next` differs from `previous`, in the order above;
// arrays compare element by element, floats numerically.
QList<AudioDSPParameterGroup> changedDSPParameterGroups(const AudioDSPConfiguration& previous,
    const AudioDSPConfiguration& next);

} // namespace vesk
