/*
 * Holds plain values for one moment of the signal path, all zero or false by default, which stands
 * for no queue and silent meters.
 */
#pragma once

#include "playback/tap/StageLevelMeasurement.h"

#include <cstdint>

namespace vesk {

// What the suite's meters and signal-path line show.
struct VeskSignalPathSnapshot {
    tap::StageLevel inputLeft, inputRight;
    tap::StageLevel postEffectsLeft, postEffectsRight;
    tap::StageLevel outputLeft, outputRight;
    double sampleRate = 0;
    int64_t channelCount = 0;
    int64_t bitDepth = 0;
    bool srcActive = false;
    int64_t audioUnitsActive = 0;
    bool directPath = false;

    // Member-wise equality lets the engine skip its change signal when nothing differs, so a field
    // added here takes part automatically.
    friend bool operator==(const VeskSignalPathSnapshot&, const VeskSignalPathSnapshot&) = default;
};

} // namespace vesk
