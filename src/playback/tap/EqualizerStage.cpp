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
    m_activeCount = 0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        const double gain = normalizedBandGainDB(bandGainsDB[band]);
        if (std::fabs(gain) < kMinActiveGainDB)
            continue;
        m_coefficients[m_activeCount++] =
            peakingCoefficients(kEqualizerBandCentresHz[band], gain, sampleRate);
    }
    m_frontPair.configure(m_preampGain, m_coefficients.data(), m_activeCount);
    reset();
}

void EqualizerStage::reset()
{
    m_state = {};
    m_frontPair.reset();
}

} // namespace vesk::tap
