#include "playback/tap/EqualizerStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::tap {

namespace {
// Faders moved by more than this in all crossfade to the new curve. Smaller
// moves (a fader dragged) go on from the memories alone, which is as clean
// for one fader moved by this much; many faders moved at once by half a dB
// each would leave a faint click (near -75 dBFS for a tone at -18 dBFS).
constexpr double kCrossfadeAboveDB = 1.0;

// How long a new cascade runs unheard before it fades in. Its memories start
// from an estimate (see continuedStates) that leaves a transient, mostly in
// the low bands, whose sections ring for tens of milliseconds; faded in at
// once, the transient can rise above both responses (up to 0.8 dB between
// two presets, 5 dB between rough curves). After this long, a change
// between any two presets stays within a few hundredths of a dB of the
// louder response, and one between random curves with faders anywhere in
// +-18 dB within about 0.6 dB. A new curve is heard this much later.
constexpr double kWarmUpSeconds = 0.050;
} // namespace

void EqualizerStage::configure(float preampDB,
    const std::array<float, kEqualizerBandCount>& bandGainsDB, double sampleRate, bool smoothly)
{
    if (smoothly && isFading()) {
        // The crossfade needs the old cascade until its end; the curve
        // follows from the one it ends on (endBuffer).
        m_waiting = {true, preampDB, bandGainsDB};
        return;
    }
    m_waiting.waiting = false;
    Cascade previous;
    previous.preampGain = m_preampGain;
    previous.activeCount = m_activeCount;
    previous.activeBands = m_activeBands;
    previous.coefficients = m_coefficients;

    const double preampGain = std::pow(10.0, static_cast<double>(normalizedPreampDB(preampDB)) / 20.0);
    std::array<double, kEqualizerBandCount> faders {};
    double move = 0.0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        faders[band] = normalizedBandGainDB(bandGainsDB[band]);
        move += std::fabs(faders[band] - m_faders[band]);
    }
    // The preamp the music has now, where a ramp has come to.
    const double playingPreamp = m_preampRamp.value();
    const bool crossfade = smoothly && move > kCrossfadeAboveDB;
    if (crossfade) {
        // The old cascade runs on as it is, at the preamp it has reached.
        m_fading = previous;
        m_fading.preampGain = playingPreamp;
        m_fadingState = m_state;
        m_fadingPair = m_frontPair;
        m_fadingPair.setPreampGain(playingPreamp);
        m_fadeDone = 0;
    } else if (!smoothly) {
        m_fadeLength = m_fadeDone = 0;
    }
    // A preamp moved again while its ramp runs goes on from the ramp's
    // course (see VeskSmoothParameter).
    if (smoothly && !crossfade)
        m_preampRamp.moveTo(preampGain, smoothRampFrames(sampleRate));
    else
        m_preampRamp.setAtOnce(preampGain);
    // Through a crossfade the new cascade goes on as if it had always had the
    // new preamp, in place of the one the old cascade has come to; otherwise
    // from what the old one applied (a ramp takes the input from there).
    const double scale = crossfade ? preampGain / playingPreamp : 1.0;

    m_sampleRate = sampleRate;
    m_preampGain = preampGain;
    m_faders = faders;
    const std::array<double, kEqualizerBandCount> gains = m_design.filterGainsDB(faders, sampleRate);
    m_activeCount = 0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        if (!GraphicEqualizerDesign::filters(gains[band], faders[band]))
            continue;
        m_activeBands[m_activeCount] = band;
        m_coefficients[m_activeCount++] = peakingCoefficients(kEqualizerBandCentresHz[band], gains[band], sampleRate);
    }
    if (crossfade) {
        // A cascade without bands is its preamp alone: nothing to settle.
        m_warmUpFrames = m_activeCount > 0 ? static_cast<int>(std::lround(kWarmUpSeconds * sampleRate)) : 0;
        m_fadeLength = m_warmUpFrames + smoothRampFrames(sampleRate);
    }

    // The front pair runs in a cascade of its own, with memories of its own.
    std::array<ChannelStates, 2> pair {};
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < previous.activeCount; ++k)
            pair[channel][k] = m_frontPair.state(k, channel);
    m_frontPair.configure(m_preampGain, m_coefficients.data(), m_activeCount);
    for (int channel = 0; channel < 2; ++channel) {
        const ChannelStates states = continuedStates(previous, pair[channel], channel, scale);
        for (int k = 0; k < m_activeCount; ++k)
            m_frontPair.setState(k, channel, states[k]);
    }
    for (int channel = 0; channel < kMaxProcessedChannels; ++channel)
        m_state[channel] = continuedStates(previous, m_state[channel], channel, scale);
}

EqualizerStage::ChannelStates EqualizerStage::continuedStates(
    const Cascade& previous, const ChannelStates& states, int channel, double scale) const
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
    if (scale != 1.0) {
        for (int j = 0; j < previous.activeCount; ++j)
            passed[j] = {scale * passed[j].x0, scale * passed[j].x1, scale * passed[j].y0, scale * passed[j].y1};
    }
    // Walk the new cascade with the last two samples of the signal at each
    // point of it. A band that goes on keeps what it wrote, now as the
    // answer to what reaches it in the new cascade; one that starts
    // filtering goes on as if it had always, on a signal it passed
    // unchanged; one that stops is skipped. So every band's memories agree
    // with its place in the new cascade, and a band that stops (its gain
    // near 0) leaves no step for the bands after it.
    x0 = scale * previous.preampGain * m_lastInput[channel];
    x1 = scale * previous.preampGain * m_inputBefore[channel];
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
    // A curve still waiting for a crossfade is taken over at once.
    if (m_waiting.waiting)
        configure(m_waiting.preampDB, m_waiting.bandGainsDB, m_sampleRate, false);
    m_state = {};
    m_frontPair.reset();
    m_lastInput = {};
    m_inputBefore = {};
    m_fadeLength = m_fadeDone = 0;
    m_preampRamp.finish();
}

void EqualizerStage::beginBuffer(float* samples, int frames, int stride, int channels)
{
    if (m_preampRamp.isMoving()) [[unlikely]] {
        const int count = std::min(channels, kMaxProcessedChannels);
        for (int f = 0; f < frames && m_preampRamp.isMoving(); ++f) {
            const float share = static_cast<float>(m_preampRamp.step() / m_preampGain);
            float* frame = samples + static_cast<long>(f) * stride;
            for (int c = 0; c < count; ++c)
                frame[c] *= share;
        }
    }
    rememberInput(samples, frames, stride, channels);
}

void EqualizerStage::endBuffer(int frames)
{
    if (!isFading())
        return;
    m_fadeDone = std::min(m_fadeLength, m_fadeDone + frames);
    if (!isFading() && m_waiting.waiting)
        configure(m_waiting.preampDB, m_waiting.bandGainsDB, m_sampleRate, true);
}

int EqualizerStage::processFrontPairFading(float* samples, int frames, int stride)
{
    const int count = std::min(frames, m_fadeLength - m_fadeDone);
    for (int start = 0; start < count; start += kFadeChunkFrames) {
        const int n = std::min(kFadeChunkFrames, count - start);
        float* chunk = samples + static_cast<long>(start) * stride;
        for (int f = 0; f < n; ++f) {
            m_fadeScratch[2 * f] = chunk[static_cast<long>(f) * stride];
            m_fadeScratch[2 * f + 1] = chunk[static_cast<long>(f) * stride + 1];
        }
        m_fadingPair.process(m_fadeScratch.data(), n, 2);
        m_frontPair.process(chunk, n, stride);
        for (int f = 0; f < n; ++f) {
            const double w = fadeWeight(start + f);
            for (int c = 0; c < 2; ++c) {
                float& y = chunk[static_cast<long>(f) * stride + c];
                const double old = m_fadeScratch[2 * f + c];
                y = static_cast<float>(old + w * (y - old));
            }
        }
    }
    return count;
}

void EqualizerStage::processChannel(int channel, float* samples, int frames, int stride)
{
    int f = 0;
    if (isFading()) [[unlikely]] {
        const int count = std::min(frames, m_fadeLength - m_fadeDone);
        for (; f < count; ++f) {
            float& x = samples[static_cast<long>(f) * stride];
            double old = runCascade(m_fading, m_fadingState[channel], x);
            if (!std::isfinite(static_cast<float>(old))) [[unlikely]] {
                m_fadingState[channel] = {};
                old = 0.0;
            }
            const double fresh = process(channel, x);
            x = static_cast<float>(old + fadeWeight(f) * (fresh - old));
        }
    }
    for (; f < frames; ++f) {
        float& x = samples[static_cast<long>(f) * stride];
        x = process(channel, x);
    }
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
