#pragma once

#include "core/VeskResult.h"

#include <QList>
#include <QString>

namespace vesk {

// A closed interval of sample rates in Hz that a device accepts; a single
// rate has minimum == maximum.
struct AlsaRateRange {
    unsigned minimum = 0;
    unsigned maximum = 0;
    friend bool operator==(const AlsaRateRange&, const AlsaRateRange&) = default;
};

namespace AlsaDeviceRates {

// The playback sample rates that PCM `pcmName` accepts, from its hardware
// parameters, without resampling. A device that takes every rate between
// its limits gives one range; a device with fixed clock rates gives each
// common rate it accepts as a range of its own, in ascending order. Opening
// the PCM briefly is part of the query, so a device that is busy (held by
// another program, or by this one) fails with ALSA's error. Any thread.
VeskResult<QList<AlsaRateRange>> query(const QString& pcmName);

} // namespace AlsaDeviceRates

} // namespace vesk
