#include "playback/tap/CrossfeedStage.h"

#include "playback/AudioDSPConfiguration.h"

#include <numbers>

namespace vesk::tap {

namespace {
constexpr double kMinActiveAmount = 0.0001;
} // namespace

bool CrossfeedStage::crossfeeds(float amount)
{
    return normalizedCrossfeedAmount(amount) > kMinActiveAmount;
}

void CrossfeedStage::configure(float amount, float cutoffHz, double sampleRate, bool smoothly)
{
    const double a = normalizedCrossfeedAmount(amount);
    const double fc = normalizedCrossfeedCutoffHz(cutoffHz);
    const double half = a > kMinActiveAmount ? a / 2.0 : 0.0;
    const double coefficient = std::exp(-2.0 * std::numbers::pi * fc / sampleRate);
    // Nothing crosses over before or after: the low-pass is not heard.
    const bool unheard = half == 0.0 && m_half == 0.0 && !isRamping();
    if (!smoothly || unheard) {
        m_half = half;
        m_coefficient = coefficient;
        m_rampLength = m_rampDone = 0;
    } else if (half != m_targetHalf || coefficient != m_targetCoefficient) {
        m_halfFrom = m_half;
        m_coefficientFrom = m_coefficient;
        m_rampLength = smoothRampFrames(sampleRate);
        m_rampDone = 0;
    }
    m_targetHalf = half;
    m_targetCoefficient = coefficient;
}

} // namespace vesk::tap
