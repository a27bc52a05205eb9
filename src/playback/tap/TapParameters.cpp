/*
 * Turns a configuration into the fixed arrays that the parameter block can encode. Normalizing has
 * to come first: the loops index the lists up to the fixed band and channel counts without looking
 * at their lengths.
 */
#include "playback/tap/TapParameters.h"

namespace vesk::tap {

TapParameters TapParameters::fromConfiguration(const AudioDSPConfiguration& configuration)
{
    const AudioDSPConfiguration c = configuration.normalized();
    TapParameters p;
    p.equalizerEnabled = c.equalizerEnabled;
    p.preampDB = c.equalizerPreampDB;
    for (int i = 0; i < kEqualizerBandCount; ++i)
        p.bandGainsDB[i] = c.equalizerBandGainsDB[i];
    p.crossfeedEnabled = c.crossfeedEnabled;
    p.crossfeedAmount = c.crossfeedAmount;
    p.crossfeedCutoffHz = c.crossfeedCutoffHz;
    p.ditherEnabled = c.ditherEnabled;
    // The casts to unsigned, here and for the input map, also rely on normalized values: a -1
    // would turn into 4294967295.
    p.targetBitDepth = static_cast<uint32_t>(c.ditherTargetBitDepth);
    p.noiseShaping = c.noiseShaping;
    p.channelMixerEnabled = c.channelMixerEnabled;
    for (int i = 0; i < kMixerChannelCount; ++i) {
        p.inputMap[i] = static_cast<uint32_t>(c.channelInputMap[i]);
        p.gainsDB[i] = c.channelGainsDB[i];
        p.mutes[i] = c.channelMutes[i];
        p.solos[i] = c.channelSolos[i];
        p.polarityInverted[i] = c.channelPolarityInverted[i];
    }
    return p;
}

} // namespace vesk::tap
