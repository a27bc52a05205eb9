#pragma once

#include <QString>

#include <cstdint>

namespace vesk {

// Whole seconds of `seconds`: 0 unless it is finite and above 0, rounded
// down, and the largest 64-bit value when it does not fit.
std::int64_t clampedSeconds(double seconds);

// "mm:ss.mmm" (minutes not limited to two digits); a negative or not-finite
// value reads 00:00.000. The milliseconds are truncated, never rounded up.
QString formatMinutesSecondsMilliseconds(double seconds);

// The duration of a finished suite operation: "9.50 s" below 10 seconds,
// "12.3 s" below a minute, then "2m 05s" (no hour unit).
QString formatOperationDuration(double seconds);

} // namespace vesk
