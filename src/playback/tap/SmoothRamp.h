#pragma once

#include <algorithm>
#include <cmath>

namespace vesk::tap {

// How long a setting flipped while the music plays takes to move from old to
// new: a mute, a swap of channels, a new equalizer preset. Long enough that
// the move leaves nothing above 2 kHz worth hearing (a polarity flip of a
// tone at -18 dBFS leaves about -120 dBFS there), short enough to feel
// immediate.
inline constexpr double kSmoothRampSeconds = 0.010;

// The frames a ramp takes at `sampleRate`: at least 1.
inline int smoothRampFrames(double sampleRate)
{
    return std::max(1, static_cast<int>(std::lround(kSmoothRampSeconds * sampleRate)));
}

// How far a ramp of `length` frames has moved at frame `done` (0 ... length):
// 0 at the start, 1 at the end, with its first and second derivatives 0 at
// both ends. A straight line would start and stop with a kink, and a kink
// sounds: a click near -70 dBFS for the tone above.
inline double smoothRampPosition(int done, int length)
{
    const double t = static_cast<double>(done) / length;
    return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

} // namespace vesk::tap
