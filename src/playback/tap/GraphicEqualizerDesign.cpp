#include "playback/tap/GraphicEqualizerDesign.h"

#include "playback/tap/PeakingBiquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::tap {

namespace {

constexpr int kBands = kEqualizerBandCount;
constexpr int kPoints = GraphicEqualizerDesign::kPointCount;

// The gain of the prototypes whose response, divided by it, gives the
// interaction. A peaking filter's shape in dB changes with its gain; the
// corrections take that up, so the choice matters little.
constexpr double kPrototypeGainDB = 17.0;
// The weight of the error half way between two centres, against 1 at the
// centres (what the faders show).
constexpr double kBetweenWeight = 0.5;
// Corrections after the first estimate. A second one gains less than a
// hundredth of a dB on smooth curves; a third nothing that shows.
constexpr int kCorrections = 2;
// No setting of the faders needs more (the roughest, with neighbours 36 dB
// apart, need about 27 dB); a bound against any runaway.
constexpr double kMaxFilterGainDB = 30.0;
// Faders and filters below this are 0; filters for a band whose fader is at
// 0 run from the larger bound on (see `filters`).
constexpr double kMinActiveGainDB = 0.0001;
constexpr double kMinTailGainDB = 0.001;

} // namespace

GraphicEqualizerDesign::GraphicEqualizerDesign()
{
    for (int band = 0; band < kBands; ++band) {
        m_pointHz[2 * band] = kEqualizerBandCentresHz[band];
        if (band + 1 < kBands)
            m_pointHz[2 * band + 1] = std::sqrt(kEqualizerBandCentresHz[band] * kEqualizerBandCentresHz[band + 1]);
    }
    // The interaction: each prototype's response in dB at each point, per
    // dB of its gain, and the points' squared weights.
    std::array<double, kPoints * kBands> interaction {};
    std::array<double, kPoints> weight {};
    for (int m = 0; m < kPoints; ++m) {
        weight[m] = m % 2 == 0 ? 1.0 : kBetweenWeight * kBetweenWeight;
        for (int k = 0; k < kBands; ++k)
            interaction[m * kBands + k] = 10.0
                * std::log10(peakingPrototypePower(m_pointHz[m] / kEqualizerBandCentresHz[k], kPrototypeGainDB))
                / kPrototypeGainDB;
    }
    // Weighted least squares: the inverse is (B' W B)^-1 B' W. The normal
    // matrix is symmetric positive definite; its Cholesky factor L (lower,
    // in place) solves it for each point's column of B' W.
    std::array<double, kBands * kBands> normal {};
    for (int i = 0; i < kBands; ++i)
        for (int j = 0; j < kBands; ++j) {
            double sum = 0.0;
            for (int m = 0; m < kPoints; ++m)
                sum += interaction[m * kBands + i] * weight[m] * interaction[m * kBands + j];
            normal[i * kBands + j] = sum;
        }
    for (int j = 0; j < kBands; ++j) {
        double diagonal = normal[j * kBands + j];
        for (int k = 0; k < j; ++k)
            diagonal -= normal[j * kBands + k] * normal[j * kBands + k];
        normal[j * kBands + j] = std::sqrt(diagonal);
        for (int i = j + 1; i < kBands; ++i) {
            double sum = normal[i * kBands + j];
            for (int k = 0; k < j; ++k)
                sum -= normal[i * kBands + k] * normal[j * kBands + k];
            normal[i * kBands + j] = sum / normal[j * kBands + j];
        }
    }
    for (int m = 0; m < kPoints; ++m) {
        std::array<double, kBands> x {};
        for (int i = 0; i < kBands; ++i) {
            double sum = interaction[m * kBands + i] * weight[m];
            for (int k = 0; k < i; ++k)
                sum -= normal[i * kBands + k] * x[k];
            x[i] = sum / normal[i * kBands + i];
        }
        for (int i = kBands - 1; i >= 0; --i) {
            double sum = x[i];
            for (int k = i + 1; k < kBands; ++k)
                sum -= normal[k * kBands + i] * x[k];
            x[i] = sum / normal[i * kBands + i];
        }
        for (int i = 0; i < kBands; ++i)
            m_inverse[i * kPoints + m] = x[i];
    }
}

bool GraphicEqualizerDesign::filters(double filterGainDB, double faderDB)
{
    const double bound = std::fabs(faderDB) < kMinActiveGainDB ? kMinTailGainDB : kMinActiveGainDB;
    return std::fabs(filterGainDB) >= bound;
}

int GraphicEqualizerDesign::bandCount(double sampleRate)
{
    int bands = 0;
    while (bands < kBands && kEqualizerBandCentresHz[bands] < kHighestPeakingCentreFraction * sampleRate)
        ++bands;
    return bands;
}

void GraphicEqualizerDesign::addInverseTimes(const std::array<double, kPointCount>& values, int bands,
    std::array<double, kEqualizerBandCount>& gains) const
{
    for (int band = 0; band < bands; ++band) {
        const double* row = &m_inverse[band * kPoints];
        double sum = gains[band];
        for (int m = 0; m < kPoints; ++m)
            sum += row[m] * values[m];
        gains[band] = std::clamp(sum, -kMaxFilterGainDB, kMaxFilterGainDB);
    }
}

std::array<double, kEqualizerBandCount> GraphicEqualizerDesign::filterGainsDB(
    const std::array<double, kEqualizerBandCount>& fadersDB, double sampleRate) const
{
    std::array<double, kBands> gains {};
    if (std::all_of(fadersDB.begin(), fadersDB.end(), [](double g) { return g == 0.0; }))
        return gains;
    const int bands = bandCount(sampleRate);
    const int points = std::max(2 * bands - 1, 0);
    // The targets, and each point's sin^2(omega / 2) at this rate. Points
    // past the last band stay 0: they take no part.
    std::array<double, kPoints> target {};
    std::array<double, kPoints> phi {};
    for (int m = 0; m < points; ++m) {
        target[m] = m % 2 == 0 ? fadersDB[m / 2] : (fadersDB[m / 2] + fadersDB[m / 2 + 1]) / 2.0;
        const double s = std::sin(std::numbers::pi * m_pointHz[m] / sampleRate);
        phi[m] = s * s;
    }
    addInverseTimes(target, bands, gains);
    for (int pass = 0; pass < kCorrections; ++pass) {
        std::array<BiquadPowerResponse, kBands> sections;
        int count = 0;
        for (int band = 0; band < bands; ++band)
            if (filters(gains[band], fadersDB[band]))
                sections[count++] = BiquadPowerResponse::of(
                    peakingCoefficients(kEqualizerBandCentresHz[band], gains[band], sampleRate));
        // What the sections miss at each point. Their power gains multiply
        // (at most 30 dB each, so the product stays well inside a double's
        // range) and take one logarithm per point.
        std::array<double, kPoints> missing {};
        for (int m = 0; m < points; ++m) {
            double power = 1.0;
            for (int k = 0; k < count; ++k)
                power *= sections[k].at(phi[m]);
            missing[m] = target[m] - 10.0 * std::log10(power);
        }
        addInverseTimes(missing, bands, gains);
    }
    return gains;
}

} // namespace vesk::tap
