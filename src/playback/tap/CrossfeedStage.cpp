/*
 * Turns an amount and a cutoff into the share and low-pass coefficient that the per-frame code
 * reads, at once or ramped.
 */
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
    // At 700 Hz and 48000 Hz this is about 0.912, so each frame takes in about 0.088 of new input.
    const double coefficient = std::exp(-2.0 * std::numbers::pi * fc / sampleRate);
    // Nothing crosses over before or after: the low-pass is not heard.
    const bool unheard = half == 0.0 && m_half == 0.0 && !isRamping();
    if (!smoothly || unheard) {
        m_halfRamp.setAtOnce(half);
        m_coefficientRamp.setAtOnce(coefficient);
    } else {
        const int length = smoothRampFrames(sampleRate);
        m_halfRamp.moveTo(half, length);
        m_coefficientRamp.moveTo(coefficient, length);
    }
    // `process` refreshes these copies only while a ramp moves, so values set at once must be
    // copied here.
    m_half = m_halfRamp.value();
    m_coefficient = m_coefficientRamp.value();
}

} // namespace vesk::tap
