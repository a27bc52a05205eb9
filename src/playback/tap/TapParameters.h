#pragma once

#include "playback/AudioDSPConfiguration.h"

#include <array>
#include <cstdint>

namespace vesk::tap {

// The processing parameters as the render thread takes them over: fixed
// arrays, every value already in its range.
struct TapParameters {
    bool equalizerEnabled = false;
    float preampDB = 0.0f;
    std::array<float, kEqualizerBandCount> bandGainsDB {};
    bool crossfeedEnabled = false;
    float crossfeedAmount = kDefaultCrossfeedAmount;
    float crossfeedCutoffHz = kDefaultCrossfeedCutoffHz;
    bool ditherEnabled = false;
    uint32_t targetBitDepth = 24;
    float noiseShaping = 0.0f;
    bool channelMixerEnabled = false;
    std::array<uint32_t, kMixerChannelCount> inputMap {0, 1, 2, 3, 4, 5, 6, 7};
    std::array<float, kMixerChannelCount> gainsDB {};
    std::array<bool, kMixerChannelCount> mutes {};
    std::array<bool, kMixerChannelCount> solos {};
    std::array<bool, kMixerChannelCount> polarityInverted {};

    // Every value of the configuration, normalized again.
    static TapParameters fromConfiguration(const AudioDSPConfiguration& configuration);
};

} // namespace vesk::tap
