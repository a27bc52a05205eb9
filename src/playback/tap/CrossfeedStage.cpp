#include "playback/tap/CrossfeedStage.h"

#include "playback/AudioDSPConfiguration.h"

#include <numbers>

namespace vesk::tap {

namespace {
constexpr double kMinActiveAmount = 0.0001;
} // namespace

void CrossfeedStage::configure(float amount, float cutoffHz, double sampleRate)
{
    const double a = normalizedCrossfeedAmount(amount);
    const double fc = normalizedCrossfeedCutoffHz(cutoffHz);
    m_active = a > kMinActiveAmount;
    m_half = a / 2.0;
    m_coefficient = std::exp(-2.0 * std::numbers::pi * fc / sampleRate);
}

} // namespace vesk::tap
