/*
 * Compares two configurations group by group and returns the groups that differ. Every field is
 * tested in exactly one group, so equal configurations give an empty list.
 */
#include "AudioDSPParameterGroup.h"

namespace vesk {

QList<AudioDSPParameterGroup> changedDSPParameterGroups(const AudioDSPConfiguration& a,
    const AudioDSPConfiguration& b)
{
    QList<AudioDSPParameterGroup> groups;
    // The values count even while the switch is off, so editing a band of a disabled equalizer
    // still reports its group.
    if (a.equalizerEnabled != b.equalizerEnabled || a.equalizerPreampDB != b.equalizerPreampDB
        || a.equalizerBandGainsDB != b.equalizerBandGainsDB)
        groups.append(AudioDSPParameterGroup::Equalizer);
    if (a.crossfeedEnabled != b.crossfeedEnabled || a.crossfeedAmount != b.crossfeedAmount
        || a.crossfeedCutoffHz != b.crossfeedCutoffHz)
        groups.append(AudioDSPParameterGroup::Crossfeed);
    // Noise shaping counts as dither: a change from 0 to 0.5 alone reports just this group.
    if (a.ditherEnabled != b.ditherEnabled || a.ditherTargetBitDepth != b.ditherTargetBitDepth
        || a.noiseShaping != b.noiseShaping)
        groups.append(AudioDSPParameterGroup::Dither);
    if (a.channelMixerEnabled != b.channelMixerEnabled || a.channelInputMap != b.channelInputMap
        || a.channelGainsDB != b.channelGainsDB || a.channelMutes != b.channelMutes
        || a.channelSolos != b.channelSolos || a.channelPolarityInverted != b.channelPolarityInverted)
        groups.append(AudioDSPParameterGroup::ChannelMixer);
    return groups;
}

} // namespace vesk
