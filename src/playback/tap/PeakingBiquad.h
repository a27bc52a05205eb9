#pragma once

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

inline double processBiquad(const BiquadCoefficients& c, BiquadState& s, double x)
{
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

} // namespace vesk::tap
