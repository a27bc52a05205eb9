#pragma once

#include "AudioConversionFormat.h"

namespace vesk {

// What the user asked of a conversion. Any integers are accepted; the
// encoder settings normalise them (see AudioOutputSettings).
struct AudioConversionOptions {
    AudioConversionFormat format;
    int pcmBitDepth = 0;
    int aacBitrateKbps = 0;
    bool overwriteExisting = false;

    friend bool operator==(const AudioConversionOptions&, const AudioConversionOptions&) = default;
};

} // namespace vesk
