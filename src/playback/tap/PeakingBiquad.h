#pragma once

#include <cmath>

namespace vesk::tap {

// Normalized coefficients of one second-order section (a0 = 1).
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The delay elements of one transposed direct form II section.
struct BiquadState {
    double s1 = 0.0;
    double s2 = 0.0;
};

// Peaking equalizer of the Audio EQ Cookbook with Q = 1: `gainDB` at
// `centreHz` (limited to 0.45 x the sample rate), unity far from it.
// Computed in double: at high sample rates the low bands' poles sit so close
// to z = 1 that single precision cannot place them.
BiquadCoefficients peakingCoefficients(double centreHz, double gainDB, double sampleRate);

// The last two samples a section read (x0 the newer, x1 the one before)
// and wrote (y0, y1).
struct BiquadHistory {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
};

// Whether `historyOf` can tell what a section with coefficients `c` wrote:
// its a2 is not (nearly) 0. A peaking section's a2 comes near 0 only for a
// cut of 12 dB or more between an eighth and three eighths of the sample
// rate.
inline bool historyIsRecoverable(const BiquadCoefficients& c)
{
    return std::fabs(c.a2) > 1e-9;
}

// What a section with coefficients `c` and memories `s` wrote last, given
// the last two samples it read. (Its memories are s2 = b2 x0 - a2 y0 and
// s1 = b1 x0 - a1 y0 + b2 x1 - a2 y1.)
inline BiquadHistory historyOf(const BiquadCoefficients& c, const BiquadState& s, double x0, double x1)
{
    const double y0 = (c.b2 * x0 - s.s2) / c.a2;
    const double y1 = (c.b1 * x0 - c.a1 * y0 + c.b2 * x1 - s.s1) / c.a2;
    return {x0, x1, y0, y1};
}

// Memories for coefficients `c` that go on from what was read and written,
// as a direct-form-I section takes new coefficients: the next output is made
// of the new coefficients and the true past samples, so a changed gain is
// not heard as a click.
inline BiquadState stateContinuing(const BiquadCoefficients& c, const BiquadHistory& h)
{
    BiquadState s {c.b1 * h.x0 - c.a1 * h.y0 + c.b2 * h.x1 - c.a2 * h.y1, c.b2 * h.x0 - c.a2 * h.y0};
    if (!std::isfinite(s.s1) || !std::isfinite(s.s2))
        s = {};
    return s;
}

inline double processBiquad(const BiquadCoefficients& c, BiquadState& s, double x)
{
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

} // namespace vesk::tap
