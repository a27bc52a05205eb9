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

// The quality factor of the equalizer's peaking sections: half an octave
// between the two points of half the gain in dB, one and a half times the
// spacing of third-octave bands. (That width does not depend on the gain.)
// Wider bands overlap so much that an isolated fader needs filters of +30 dB
// flanked by deep cuts, and rough settings of the faders drive the solved
// gains past any sensible bound; narrower ones leave ripples between the
// centres.
inline constexpr double kPeakingQuality = 2.871;

// Peaking sections are built for centres below this fraction of the rate.
// Closer to Nyquist the centre and Nyquist, two of the points the design
// matches, merge and the section is ill-defined; and there is nothing left
// above such a band to shape.
inline constexpr double kHighestPeakingCentreFraction = 0.49;

// The power gain |H|^2 of the analog peaking prototype with quality
// kPeakingQuality and `gainDB` at its centre, at `ratio` times its centre
// frequency.
double peakingPrototypePower(double ratio, double gainDB);

// Peaking section with `gainDB` at `centreHz` and unity far from it, its
// magnitude matched to the analog prototype's: equal at DC, at the centre
// and at Nyquist, with the prototype's poles mapped by impulse invariance.
// Unlike the bilinear transform, which squeezes every section to 0 dB at
// Nyquist, this keeps a band near the top of a 44.1 kHz stream as wide and as
// tall as it is at higher rates. A cut is the exact inverse of the boost of
// the same size, so boost and cut are symmetric in dB. `centreHz` must lie
// below kHighestPeakingCentreFraction of the rate (it is limited to that).
// Computed in double: at high rates the low bands' poles sit so close to
// z = 1 that single precision cannot place them.
BiquadCoefficients peakingCoefficients(double centreHz, double gainDB, double sampleRate);

// A section's power gain as a function of phi = sin^2(omega / 2) for angular
// frequency omega: (n0 (1 - phi) + n1 phi + n2 4 phi (1 - phi)) over the
// same with d0, d1, d2. Evaluated at many frequencies for the price of two
// short polynomials each, without a complex number or a cosine.
struct BiquadPowerResponse {
    double n0 = 1.0;
    double n1 = 1.0;
    double n2 = 0.0;
    double d0 = 1.0;
    double d1 = 1.0;
    double d2 = 0.0;

    static BiquadPowerResponse of(const BiquadCoefficients& c)
    {
        const double sb = c.b0 + c.b1 + c.b2;
        const double db = c.b0 - c.b1 + c.b2;
        const double sa = 1.0 + c.a1 + c.a2;
        const double da = 1.0 - c.a1 + c.a2;
        return {sb * sb, db * db, -4.0 * c.b0 * c.b2, sa * sa, da * da, -4.0 * c.a2};
    }

    double at(double phi) const
    {
        const double phi0 = 1.0 - phi;
        const double phi2 = 4.0 * phi0 * phi;
        return (n0 * phi0 + n1 * phi + n2 * phi2) / (d0 * phi0 + d1 * phi + d2 * phi2);
    }
};

// The last two samples a section read (x0 the newer, x1 the one before)
// and wrote (y0, y1).
struct BiquadHistory {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
};

// Whether `historyOf` can tell what a section with coefficients `c` wrote:
// its a2 is not (nearly) 0. The peaking sections keep |a2| above 1e-5 at
// every gain the equalizer's design gives them (it comes lowest for deep
// cuts near Nyquist); this is a safeguard.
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
