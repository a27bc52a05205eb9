#include "playback/tap/EqualizerStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::tap {

void EqualizerStage::configure(float preampDB,
    const std::array<float, kEqualizerBandCount>& bandGainsDB, double sampleRate)
{
    Cascade previous;
    previous.preampGain = m_preampGain;
    previous.activeCount = m_activeCount;
    previous.activeBands = m_activeBands;
    previous.coefficients = m_coefficients;

    m_sampleRate = sampleRate;
    m_preampGain = std::pow(10.0, static_cast<double>(normalizedPreampDB(preampDB)) / 20.0);
    std::array<double, kEqualizerBandCount> faders {};
    for (int band = 0; band < kEqualizerBandCount; ++band)
        faders[band] = normalizedBandGainDB(bandGainsDB[band]);
    const std::array<double, kEqualizerBandCount> gains = m_design.filterGainsDB(faders, sampleRate);
    m_activeCount = 0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        if (!GraphicEqualizerDesign::filters(gains[band], faders[band]))
            continue;
        m_activeBands[m_activeCount] = band;
        m_coefficients[m_activeCount++] = peakingCoefficients(kEqualizerBandCentresHz[band], gains[band], sampleRate);
    }

    // The front pair runs in a cascade of its own, with memories of its own.
    std::array<ChannelStates, 2> pair {};
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < previous.activeCount; ++k)
            pair[channel][k] = m_frontPair.state(k, channel);
    m_frontPair.configure(m_preampGain, m_coefficients.data(), m_activeCount);
    for (int channel = 0; channel < 2; ++channel) {
        const ChannelStates states = continuedStates(previous, pair[channel], channel);
        for (int k = 0; k < m_activeCount; ++k)
            m_frontPair.setState(k, channel, states[k]);
    }
    for (int channel = 0; channel < kMaxProcessedChannels; ++channel)
        m_state[channel] = continuedStates(previous, m_state[channel], channel);
}

EqualizerStage::ChannelStates EqualizerStage::continuedStates(
    const Cascade& previous, const ChannelStates& states, int channel) const
{
    // Walk the previous cascade: what each of its bands read and wrote.
    std::array<BiquadHistory, kEqualizerBandCount> passed {};
    std::array<bool, kEqualizerBandCount> known {};
    double x0 = previous.preampGain * m_lastInput[channel];
    double x1 = previous.preampGain * m_inputBefore[channel];
    for (int j = 0; j < previous.activeCount; ++j) {
        known[j] = historyIsRecoverable(previous.coefficients[j]);
        // Where a band's output cannot be told, the bands after it go on
        // from its input: an estimate, never a blow-up.
        passed[j] = known[j] ? historyOf(previous.coefficients[j], states[j], x0, x1) : BiquadHistory {x0, x1, x0, x1};
        x0 = passed[j].y0;
        x1 = passed[j].y1;
    }
    // Walk the new cascade with the last two samples of the signal at each
    // point of it. A band that goes on keeps what it wrote, now as the
    // answer to what reaches it in the new cascade; one that starts
    // filtering goes on as if it had always, on a signal it passed
    // unchanged; one that stops is skipped. So every band's memories agree
    // with its place in the new cascade, and a band that stops (its gain
    // near 0) leaves no step for the bands after it.
    x0 = previous.preampGain * m_lastInput[channel];
    x1 = previous.preampGain * m_inputBefore[channel];
    ChannelStates next {};
    int j = 0; // the previous position of the first band at or after this one
    for (int k = 0; k < m_activeCount; ++k) {
        const int band = m_activeBands[k];
        while (j < previous.activeCount && previous.activeBands[j] < band)
            ++j;
        const BiquadCoefficients& c = m_coefficients[k];
        if (j < previous.activeCount && previous.activeBands[j] == band) {
            const BiquadCoefficients& old = previous.coefficients[j];
            const bool same = c.b0 == old.b0 && c.b1 == old.b1 && c.b2 == old.b2 && c.a1 == old.a1 && c.a2 == old.a2;
            const bool sameInput = passed[j].x0 == x0 && passed[j].x1 == x1;
            if (!known[j] || (same && sameInput))
                next[k] = states[j];
            else
                next[k] = stateContinuing(c, {x0, x1, passed[j].y0, passed[j].y1});
            x0 = passed[j].y0;
            x1 = passed[j].y1;
        } else {
            next[k] = stateContinuing(c, {x0, x1, x0, x1});
        }
    }
    return next;
}

double EqualizerStage::responseDB(double frequencyHz) const
{
    const double s = std::sin(std::numbers::pi * frequencyHz / m_sampleRate);
    double power = m_preampGain * m_preampGain;
    for (int k = 0; k < m_activeCount; ++k)
        power *= BiquadPowerResponse::of(m_coefficients[k]).at(s * s);
    return 10.0 * std::log10(power);
}

void EqualizerStage::reset()
{
    m_state = {};
    m_frontPair.reset();
    m_lastInput = {};
    m_inputBefore = {};
}

void EqualizerStage::rememberInput(const float* samples, int frames, int stride, int channels)
{
    const int count = std::min(channels, kMaxProcessedChannels);
    if (frames >= 2) {
        const float* last = samples + static_cast<long>(frames - 1) * stride;
        for (int c = 0; c < count; ++c) {
            m_inputBefore[c] = last[c - stride];
            m_lastInput[c] = last[c];
        }
    } else if (frames == 1) {
        for (int c = 0; c < count; ++c) {
            m_inputBefore[c] = m_lastInput[c];
            m_lastInput[c] = samples[c];
        }
    }
}

} // namespace vesk::tap
