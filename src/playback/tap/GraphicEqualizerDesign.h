#pragma once

#include "playback/AudioDSPConfiguration.h"

#include <array>

namespace vesk::tap {

// The gains of the equalizer's 31 peaking filters that make the cascade's
// response follow the faders.
//
// Neighbouring bands overlap, so filters set to their faders' gains add up:
// a +6 dB bass curve would come out near +20 dB. The filter gains are
// solved instead, by least squares through the bands' interaction (the
// approach of the accurate cascade graphic equalizer, Valimaki and Liski
// 2017): the response in dB at the 31 centres is to be the faders' gains,
// and at the 30 points half way between two centres (their geometric mean)
// the mean of the two, with half the weight on the error there.
//
// The interaction of the analog prototypes and its least-squares inverse do
// not depend on the sample rate; they are built once, at construction. A
// solve applies the inverse to the targets, then twice more to what the
// actual digital sections at the stream's rate still miss: that takes up
// how a section's shape changes with its gain and how the sections depart
// from the prototype near Nyquist. On presets and on smooth curves within
// +-12 dB the response meets the faders within about 0.15 dB at the centres
// and 0.75 dB half way between them, at every rate from 44.1 kHz up.
//
// Bands whose centre is not below kHighestPeakingCentreFraction of the rate
// (none at 44.1 kHz and above, where 20 kHz is 0.454 of the rate; at 32 kHz
// the 16 and 20 kHz bands) get no filter, and their targets, with the point
// between them and the band below, are left out of the fit.
class GraphicEqualizerDesign {
public:
    // The centres, then the points between them: centre i is point 2i, the
    // point between band i and i + 1 is 2i + 1.
    static constexpr int kPointCount = 2 * kEqualizerBandCount - 1;

    // Builds the inverse: about 0.15 ms. Off the real-time thread.
    GraphicEqualizerDesign();

    // The filter gains for `fadersDB` (each within the faders' range) at
    // `sampleRate`, in dB; 0 for bands that get no filter. Bounded and free
    // of allocation, fit for the real-time thread: three products of the 31
    // x 61 inverse with a vector, and twice a design of the 31 sections with
    // their response at the 61 points; about 15 microseconds. Faders all at
    // 0 give filters all at 0.
    std::array<double, kEqualizerBandCount> filterGainsDB(
        const std::array<double, kEqualizerBandCount>& fadersDB, double sampleRate) const;

    // Whether the filter of a band with `filterGainDB`, whose fader is at
    // `faderDB`, is worth running. A filter below 0.001 dB moves the response
    // by less than that anywhere; where its own fader is at 0 such a filter
    // only carries the solve's tail beyond the end of a curve, and leaving
    // it out keeps a curve over part of the range cheaper. (Not much more:
    // while a fader is dragged, the tails of its neighbours come and go, and
    // each time one does the music steps by about that much of it.) A fader
    // below 0.0001 dB counts as 0, and a filter below that never runs.
    static bool filters(double filterGainDB, double faderDB);

    // How many bands, from the lowest, get filters at `sampleRate`.
    static int bandCount(double sampleRate);

private:
    // Row by row: band, then point.
    std::array<double, kEqualizerBandCount * kPointCount> m_inverse {};
    std::array<double, kPointCount> m_pointHz {};

    // gains[band] += inverse x values, for the first `bands` bands, each
    // limited to the largest filter gain.
    void addInverseTimes(const std::array<double, kPointCount>& values, int bands,
        std::array<double, kEqualizerBandCount>& gains) const;
};

} // namespace vesk::tap
