#include "playback/tap/ChannelMixer.h"

#include <algorithm>
#include <cmath>

namespace vesk::tap {

void ChannelMixer::configure(const std::array<uint32_t, kMixerChannelCount>& inputMap,
    const std::array<float, kMixerChannelCount>& gainsDB,
    const std::array<bool, kMixerChannelCount>& mutes,
    const std::array<bool, kMixerChannelCount>& solos,
    const std::array<bool, kMixerChannelCount>& polarityInverted)
{
    const bool anySolo = std::find(solos.begin(), solos.end(), true) != solos.end();
    for (int c = 0; c < kMixerChannelCount; ++c) {
        m_inputMap[c] = std::min<uint32_t>(inputMap[c], kMixerChannelCount - 1);
        const float gain = static_cast<float>(
            std::pow(10.0, static_cast<double>(normalizedChannelGainDB(gainsDB[c])) / 20.0));
        m_gains[c] = polarityInverted[c] ? -gain : gain;
        m_audible[c] = !mutes[c] && (!anySolo || solos[c]);
    }
}

} // namespace vesk::tap
