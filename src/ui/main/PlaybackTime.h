#pragma once

#include <QString>

namespace vesk {

// A position or length as minutes and two-digit seconds ("62:05"), rounded
// to the nearest second; negative and non-finite values read "0:00".
QString formatPlaybackTime(double seconds);

} // namespace vesk
