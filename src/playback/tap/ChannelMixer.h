#pragma once

#include "playback/AudioDSPConfiguration.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk::tap {

// Routing, trim, mute, solo and polarity of the first eight channels. With
// the default settings it is an exact identity.
//
// A new setting taken over while the music plays moves there smoothly: for
// kSmoothRampSeconds every output is the old setting's output crossfaded into
// the new one's (as a matrix from inputs to outputs). A setting changed
// again half way adds its own move on top of the one still running, so the
// mix goes on along its course instead of starting afresh from standing (a
// kink that a trim dragged while the music plays would make at every step).
// A mute, a swap or a flipped polarity is then not heard as a click.
// Real-time safe: no allocation.
class ChannelMixer {
public:
    // Inputs limited to 0 ... 7, trims clamped to -24 ... +12 dB (non-finite
    // 0). `smoothly`: ramp from the current mix (see above) over a time that
    // does not depend on `sampleRate`; otherwise apply at once. A setting
    // equal to the one being moved to changes nothing.
    void configure(const std::array<uint32_t, kMixerChannelCount>& inputMap,
        const std::array<float, kMixerChannelCount>& gainsDB,
        const std::array<bool, kMixerChannelCount>& mutes,
        const std::array<bool, kMixerChannelCount>& solos,
        const std::array<bool, kMixerChannelCount>& polarityInverted,
        double sampleRate, bool smoothly);
    // Every output its own input at unity: what a mixer switched off does.
    void configureIdentity(double sampleRate, bool smoothly);

    // Whether the mix is still moving to its setting.
    bool isRamping() const { return m_rampCount > 0; }

    // Mixes the first `channels` (at most 8) samples of each of `frames`
    // frames, `stride` floats apart, in place. An output whose input does
    // not exist in the frame is silent; mute wins over solo; once any output
    // is soloed the others are silent. (Inline: the steady loop is built
    // into the caller's wider-instruction-set clone.)
    [[gnu::always_inline]] void process(float* samples, int frames, int stride, int channels)
    {
        int f = 0;
        if (isRamping()) [[unlikely]]
            f = processRamp(samples, frames, stride, channels);
        if (f == frames)
            return;
        samples += static_cast<long>(f) * stride;
        frames -= f;
        const unsigned all = (1u << channels) - 1;
        // Every output from its own input: a trim (or silence) per channel.
        if ((m_straight & all) == all) {
            // At unity on every channel the input (finite, as the chain
            // reads it) passes unchanged.
            if ((m_unity & all) == all)
                return;
            if (stride == channels && kPatternFloats % channels == 0) {
                trimInterleaved(samples, static_cast<long>(frames) * channels, channels);
                return;
            }
        }
        for (f = 0; f < frames; ++f)
            mixFrame(samples + static_cast<long>(f) * stride, channels);
    }

private:
    // Input i's weight in output c at m[c][i].
    using Matrix = std::array<std::array<float, kMixerChannelCount>, kMixerChannelCount>;

    struct Setting {
        std::array<uint32_t, kMixerChannelCount> inputMap {0, 1, 2, 3, 4, 5, 6, 7};
        // Linear trim with the polarity folded in.
        std::array<float, kMixerChannelCount> gains {1, 1, 1, 1, 1, 1, 1, 1};
        std::array<bool, kMixerChannelCount> audible {true, true, true, true, true, true, true, true};

        bool operator==(const Setting&) const = default;
        Matrix matrix() const;
    };

    void take(const Setting& setting, double sampleRate, bool smoothly);
    // The frames of the buffer the ramp still covers; returns how many.
    int processRamp(float* samples, int frames, int stride, int channels);

    // The trims of a straight setting over whole interleaved frames of
    // `channels` (1, 2, 4 or 8) samples, eight samples at a time: exactly
    // what mixFrame gives them.
    [[gnu::always_inline]] void trimInterleaved(float* samples, long count, int channels) const
    {
        typedef float Floats __attribute__((vector_size(32)));
        typedef uint32_t Words __attribute__((vector_size(32)));
        Floats gain;
        Words keep;
        for (int i = 0; i < kPatternFloats; ++i) {
            gain[i] = m_setting.gains[i % channels];
            keep[i] = m_setting.audible[i % channels] ? 0xFFFFFFFFu : 0u;
        }
        const Words exponent = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u,
            0x7F800000u, 0x7F800000u, 0x7F800000u};
        long i = 0;
        for (; i + kPatternFloats <= count; i += kPatternFloats) {
            Floats x;
            std::memcpy(&x, samples + i, sizeof x);
            const Words bits = (Words)(x * gain);
            // Non-finite products and silent outputs become +0.
            const Words finite = (bits & exponent) != exponent;
            x = (Floats)(bits & finite & keep);
            std::memcpy(samples + i, &x, sizeof x);
        }
        for (; i < count; ++i) {
            const float v = samples[i] * gain[i % kPatternFloats];
            samples[i] = keep[i % kPatternFloats] != 0 && std::isfinite(v) ? v : 0.0f;
        }
    }

    void mixFrame(float* frame, int channels) const
    {
        if (channels == 2) {
            const float in[2] = {frame[0], frame[1]};
            frame[0] = output(0, in, 2);
            frame[1] = output(1, in, 2);
            return;
        }
        float in[kMixerChannelCount];
        for (int c = 0; c < channels; ++c)
            in[c] = frame[c];
        for (int c = 0; c < channels; ++c)
            frame[c] = output(c, in, channels);
    }

    float output(int c, const float* in, int channels) const
    {
        const uint32_t source = m_setting.inputMap[c];
        if (!m_setting.audible[c] || source >= static_cast<uint32_t>(channels))
            return 0.0f;
        const float v = in[source] * m_setting.gains[c];
        return std::isfinite(v) ? v : 0.0f;
    }

    // The setting, which the mix is at or moving to.
    Setting m_setting;
    // Bit c: output c takes input c (straight), and at unity as well.
    unsigned m_straight = 0xFF;
    unsigned m_unity = 0xFF;
    // Frames of 1, 2, 4 or 8 channels fit a vector of this many samples.
    static constexpr int kPatternFloats = 8;
    // The moves still running: the mix is the setting's matrix less what
    // each move still has to go. The newest takes a move past the last.
    struct Ramp {
        Matrix move {};
        int length = 0;
        int done = 0;
    };
    static constexpr int kMaxRamps = 4;
    std::array<Ramp, kMaxRamps> m_ramps {};
    int m_rampCount = 0;
};

} // namespace vesk::tap
