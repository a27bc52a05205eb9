#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/tap/GraphicEqualizerDesign.h"
#include "playback/tap/PairCascade.h"
#include "playback/tap/PeakingBiquad.h"
#include "playback/tap/TapLimits.h"

#include "platform/media/VeskSmoothRamp.h"

#include <array>

namespace vesk::tap {

// Preamp and the 31 bands, per channel: a peaking filter at each band's
// centre, its gain solved from all the faders (GraphicEqualizerDesign) so
// that the response follows them. Only the filters the design keeps run; a
// flat equalizer with a preamp is one multiplication per sample, and at 0 dB
// an exact identity. Arithmetic and filter memories are in double.
// Real-time safe: no allocation.
//
// A new curve taken over while the music plays is not heard as a click, and
// rises no more than a fraction of a dB above the louder of the old and the
// new response. A small
// change (a fader dragged) goes on through the new coefficients from the
// memories the old ones left; a new preamp alone ramps to its gain over
// kSmoothRampSeconds. A large change (a new preset, the equalizer switched
// on or off) crossfades from the old cascade, which runs on beside the new
// one, to the new cascade: the new one first runs unheard on the same music
// until its start has died away, then fades in over kSmoothRampSeconds. (A
// cascade faded in straight from its start bursts: its memories only
// estimate what it would hold had it always run, and its low bands take
// tens of milliseconds to forget the difference.) A curve that arrives
// while a crossfade runs follows once it has ended, from there.
// A buffer is run as beginBuffer, the front pair and the other channels,
// endBuffer; while nothing moves this costs nothing beyond the cascade.
class EqualizerStage {
public:
    // Solves the filter gains for the faders and rebuilds the coefficients
    // (faders and preamp clamped to their ranges, non-finite read as 0). Fit
    // for the real-time thread: a bounded amount of work without allocation,
    // a few tens of microseconds (see GraphicEqualizerDesign::filterGainsDB).
    // The music goes on through the new curve without a click: each band's
    // memories are rebuilt from the samples it last read and wrote, as if it
    // had always had its new coefficients; a band that starts filtering goes
    // on from the signal that passed it. `smoothly` (music is playing through
    // the stage): a large change crossfades, a new preamp ramps and a curve
    // given while a crossfade runs waits for its end (see above); otherwise
    // the new curve applies at once.
    void configure(float preampDB, const std::array<float, kEqualizerBandCount>& bandGainsDB,
        double sampleRate, bool smoothly = false);
    // The gain in dB that the current curve gives a sine of `frequencyHz`
    // (below Nyquist), from its coefficients.
    double responseDB(double frequencyHz) const;
    // Clears every channel's memory.
    void reset();

    // Starts a buffer of `frames` interleaved frames (`stride` floats apart)
    // of which the first `channels` channels are processed: applies the
    // preamp's ramp, if one runs, and notes the last two frames, the samples
    // the stage is about to read (a change of curve goes on from them).
    void beginBuffer(float* samples, int frames, int stride, int channels);
    // Ends it: a crossfade moves on by `frames`; when it has ended, a curve
    // that waited for it is taken over.
    void endBuffer(int frames);

    // Whether a crossfade runs (the new cascade unheard, then fading in).
    // Its part of a buffer goes through processFrontPairFading, the rest
    // through processFrontPair.
    bool isFading() const { return m_fadeDone < m_fadeLength; }
    // Whether a crossfade or the preamp's ramp runs.
    bool isMoving() const { return isFading() || m_preampRamp.isMoving(); }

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
    // The front pair of the buffer's first frames that the crossfade still
    // covers, through the old and the new cascade, crossfaded. Returns how
    // many frames that was; the rest of the buffer goes to processFrontPair.
    int processFrontPairFading(float* samples, int frames, int stride);

    // `channel` (2 ... 127, or 0 of a mono stream) of `frames` frames,
    // `stride` floats apart, in place: `process` sample by sample, through
    // the crossfade while one runs.
    void processChannel(int channel, float* samples, int frames, int stride);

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
    // read and wrote through `previous` with memories `states`. The signal
    // entering the new cascade is `scale` times the one that entered the
    // previous cascade, and so, the cascade being linear, is every signal
    // the previous one passed on.
    ChannelStates continuedStates(const Cascade& previous, const ChannelStates& states, int channel,
        double scale) const;
    void rememberInput(const float* samples, int frames, int stride, int channels);

    static double runCascade(const Cascade& cascade, ChannelStates& state, double x)
    {
        double v = x * cascade.preampGain;
        for (int k = 0; k < cascade.activeCount; ++k)
            v = processBiquad(cascade.coefficients[k], state[k], v);
        return v;
    }
    // The crossfade's weight of the new cascade at frame `frame` of this
    // buffer (while it runs): 0 while it warms up.
    double fadeWeight(int frame) const
    {
        const int faded = m_fadeDone + frame + 1 - m_warmUpFrames;
        return faded <= 0 ? 0.0 : smoothRampPosition(faded, m_fadeLength - m_warmUpFrames);
    }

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
    // The faders of the current curve.
    std::array<double, kEqualizerBandCount> m_faders {};

    // The preamp's ramp, to m_preampGain. The cascades run with
    // m_preampGain; beginBuffer scales their input by the ramp's share.
    VeskSmoothParameter m_preampRamp = VeskSmoothParameter::standing(1.0);

    // The crossfade: the old cascade, with its own memories, and how far the
    // crossfade has come. Its first m_warmUpFrames are the new cascade's
    // warm-up; the fade takes the rest.
    Cascade m_fading;
    std::array<ChannelStates, kMaxProcessedChannels> m_fadingState {};
    PairCascade m_fadingPair;
    int m_fadeLength = 0;
    int m_fadeDone = 0;
    int m_warmUpFrames = 0;
    // A curve given while a crossfade runs, taken over when it has ended.
    struct WaitingCurve {
        bool waiting = false;
        float preampDB = 0.0f;
        std::array<float, kEqualizerBandCount> bandGainsDB {};
    };
    WaitingCurve m_waiting;
    // The old cascade's front pair, a chunk of frames at a time.
    static constexpr int kFadeChunkFrames = 256;
    std::array<float, 2 * kFadeChunkFrames> m_fadeScratch {};
};

} // namespace vesk::tap
