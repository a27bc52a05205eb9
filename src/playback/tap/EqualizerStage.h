#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/tap/GraphicEqualizerDesign.h"
#include "playback/tap/PairCascade.h"
#include "playback/tap/PeakingBiquad.h"
#include "playback/tap/TapLimits.h"

#include <array>

namespace vesk::tap {

// Preamp and the 31 bands, per channel: a peaking filter at each band's
// centre, its gain solved from all the faders (GraphicEqualizerDesign) so
// that the response follows them. Only the filters the design keeps run; a
// flat equalizer with a preamp is one multiplication per sample, and at 0 dB
// an exact identity. Arithmetic and filter memories are in double.
// Real-time safe: no allocation.
class EqualizerStage {
public:
    // Solves the filter gains for the faders and rebuilds the coefficients
    // (faders and preamp clamped to their ranges, non-finite read as 0). Fit
    // for the real-time thread: a bounded amount of work without allocation,
    // a few tens of microseconds (see GraphicEqualizerDesign::filterGainsDB).
    // The music goes on through the new curve without a click: each band's
    // memories are rebuilt from the samples it last read and wrote, as if it
    // had always had its new coefficients; a band that starts filtering goes
    // on from the signal that passed it.
    void configure(float preampDB, const std::array<float, kEqualizerBandCount>& bandGainsDB,
        double sampleRate);
    // The gain in dB that the current curve gives a sine of `frequencyHz`
    // (below Nyquist), from its coefficients.
    double responseDB(double frequencyHz) const;
    // Clears every channel's memory.
    void reset();

    // Notes the last two of `frames` interleaved frames (`stride` floats
    // apart) of the first `channels` channels: the samples the stage is
    // about to read. A change of curve goes on from them.
    void rememberInput(const float* samples, int frames, int stride, int channels);

    // One sample of `channel` (0 ... 127). A channel whose memory has become
    // non-finite is cleared and yields 0 for that sample.
    float process(int channel, float x)
    {
        double v = static_cast<double>(x) * m_preampGain;
        auto& state = m_state[channel];
        for (int k = 0; k < m_activeCount; ++k)
            v = processBiquad(m_coefficients[k], state[k], v);
        return finishSample(channel, v);
    }

    // Channels 0 and 1 of `frames` interleaved frames, `stride` floats
    // apart, in place, each finished frame then through `post` (see
    // PairCascade::process). Their memories are separate from those `process`
    // uses for the same channel numbers.
    template<typename Post>
    void processFrontPair(float* samples, int frames, int stride, Post& post)
    {
        m_frontPair.process(samples, frames, stride, post);
    }
    void processFrontPair(float* samples, int frames, int stride)
    {
        m_frontPair.process(samples, frames, stride);
    }

private:
    float finishSample(int channel, double v)
    {
        const float out = static_cast<float>(v);
        if (std::isfinite(out)) [[likely]]
            return out;
        m_state[channel] = {};
        return 0.0f;
    }

    using ChannelStates = std::array<BiquadState, kEqualizerBandCount>;
    struct Cascade {
        double preampGain = 1.0;
        int activeCount = 0;
        // The band of each active position, in band order.
        std::array<int, kEqualizerBandCount> activeBands {};
        std::array<BiquadCoefficients, kEqualizerBandCount> coefficients {};
    };
    // Memories for the current cascade that go on from what `channel` last
    // read and wrote through `previous` with memories `states`.
    ChannelStates continuedStates(const Cascade& previous, const ChannelStates& states, int channel) const;

    // Its rate-independent part is built with the stage, off the real-time
    // thread.
    GraphicEqualizerDesign m_design;
    double m_sampleRate = kFallbackSampleRateHz;
    double m_preampGain = 1.0;
    int m_activeCount = 0;
    // The band of each active position, in band order.
    std::array<int, kEqualizerBandCount> m_activeBands {};
    // The last two input samples of each channel: the newer, the one before.
    std::array<float, kMaxProcessedChannels> m_lastInput {};
    std::array<float, kMaxProcessedChannels> m_inputBefore {};
    // The active bands' coefficients, in band order.
    std::array<BiquadCoefficients, kEqualizerBandCount> m_coefficients {};
    std::array<std::array<BiquadState, kEqualizerBandCount>, kMaxProcessedChannels> m_state {};
    PairCascade m_frontPair;
};

} // namespace vesk::tap
