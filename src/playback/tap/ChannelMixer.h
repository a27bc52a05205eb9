#pragma once

#include "playback/AudioDSPConfiguration.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vesk::tap {

// Routing, trim, mute, solo and polarity of the first eight channels. With
// the default settings it is an exact identity.
class ChannelMixer {
public:
    // Inputs limited to 0 ... 7, trims clamped to -24 ... +12 dB (non-finite 0).
    void configure(const std::array<uint32_t, kMixerChannelCount>& inputMap,
        const std::array<float, kMixerChannelCount>& gainsDB,
        const std::array<bool, kMixerChannelCount>& mutes,
        const std::array<bool, kMixerChannelCount>& solos,
        const std::array<bool, kMixerChannelCount>& polarityInverted);

    // Mixes the first `channels` (at most 8) samples of one frame in place.
    // An output whose input does not exist in the frame is silent; mute wins
    // over solo; once any output is soloed the others are silent.
    void process(float* frame, int channels) const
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

private:
    float output(int c, const float* in, int channels) const
    {
        const uint32_t source = m_inputMap[c];
        if (!m_audible[c] || source >= static_cast<uint32_t>(channels))
            return 0.0f;
        const float v = in[source] * m_gains[c];
        return std::isfinite(v) ? v : 0.0f;
    }

    std::array<uint32_t, kMixerChannelCount> m_inputMap {0, 1, 2, 3, 4, 5, 6, 7};
    // Linear trim with the polarity folded in.
    std::array<float, kMixerChannelCount> m_gains {1, 1, 1, 1, 1, 1, 1, 1};
    std::array<bool, kMixerChannelCount> m_audible {true, true, true, true, true, true, true, true};
};

} // namespace vesk::tap
