#include "playback/tap/EqualizerStage.h"

#include <cmath>

namespace vesk::tap {

namespace {
// Gains smaller than this leave a band out of the cascade.
constexpr double kMinActiveGainDB = 0.0001;
} // namespace

void EqualizerStage::configure(float preampDB,
    const std::array<float, kEqualizerBandCount>& bandGainsDB, double sampleRate)
{
    m_preampGain = std::pow(10.0, static_cast<double>(normalizedPreampDB(preampDB)) / 20.0);
    // Where each band sat in the previous cascade, if it filtered there.
    std::array<int, kEqualizerBandCount> previousPositionOfBand;
    previousPositionOfBand.fill(-1);
    for (int k = 0; k < m_activeCount; ++k)
        previousPositionOfBand[m_activeBands[k]] = k;
    std::array<int, kEqualizerBandCount> previousPosition {};
    int count = 0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        const double gain = normalizedBandGainDB(bandGainsDB[band]);
        if (std::fabs(gain) < kMinActiveGainDB)
            continue;
        previousPosition[count] = previousPositionOfBand[band];
        m_activeBands[count] = band;
        m_coefficients[count++] = peakingCoefficients(kEqualizerBandCentresHz[band], gain, sampleRate);
    }
    m_activeCount = count;
    // Each channel's memories move with their band to its new position.
    for (auto& state : m_state) {
        const auto previous = state;
        for (int k = 0; k < kEqualizerBandCount; ++k)
            state[k] = k < count && previousPosition[k] >= 0 ? previous[previousPosition[k]] : BiquadState {};
    }
    m_frontPair.configure(m_preampGain, m_coefficients.data(), m_activeCount, previousPosition.data());
}

void EqualizerStage::reset()
{
    m_state = {};
    m_frontPair.reset();
}

} // namespace vesk::tap
