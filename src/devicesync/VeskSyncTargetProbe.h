#pragma once

#include "organize/VeskTargetNameRules.h"

#include <QString>

namespace vesk {

// What a device's file system makes of names and modification times.
struct VeskSyncTarget {
    VeskTargetNameRules names;
    // The coarsest step in which the target keeps modification times, in
    // seconds: 2 on FAT and exFAT, 0 where times are kept finely.
    double timeGranularitySeconds = 0;

    // How far apart two modification times may lie and still be the same:
    // under 1 s, or under the target's time step where that is coarser.
    double sameTimeToleranceSeconds() const;
};

namespace VeskSyncTargetProbe {

// The target holding `folder` (which must exist), found by reading only:
// the file system's type and case-flipped lookups of names that exist.
VeskSyncTarget read(const QString& folder);

// The same, made certain by hidden ".vesk-probe-" files created in `folder`
// and removed again: a case-flipped lookup of a new name, a name holding
// "?", and a modification time set to an odd second and a half and read
// back. Where a probe file cannot be made, the reading answer stands.
VeskSyncTarget write(const QString& folder);

} // namespace VeskSyncTargetProbe

} // namespace vesk
