#pragma once

#include "VeskSRCSettingValues.h"

namespace vesk {

// Settings of a mastering conversion. Numbers are clamped when the record is
// made: a finite value to its range, a non-finite one to its fallback.
// `cutoffPercent` and `stopbandAttenuationDB` are carried and compared but
// do not change the converter (each profile fixes its own filter).
struct VeskSRCConfiguration {
    static constexpr double kMaximumTargetSampleRate = 768'000;

    VeskSRCProfile profile = VeskSRCProfile::high;
    VeskSRCPhase phase = VeskSRCPhase::linear;
    double targetSampleRate = 0; // 0: the source's own rate
    double cutoffPercent = 95;
    double stopbandAttenuationDB = 120;

    static VeskSRCConfiguration make(VeskSRCProfile profile, VeskSRCPhase phase, double targetSampleRate,
        double cutoffPercent, double stopbandAttenuationDB);

    friend bool operator==(const VeskSRCConfiguration&, const VeskSRCConfiguration&) = default;
};

} // namespace vesk
