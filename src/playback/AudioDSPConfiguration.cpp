/*
 * Brings the processing settings into range and compares them. The single-value functions replace
 * non-finite floats and clamp; the list functions build a list of fixed length from them, and
 * normalized() passes each field through its matching function. Comparison does not normalize, so
 * configurations differing only in out-of-range values are unequal until both are normalized.
 */
#include "playback/AudioDSPConfiguration.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Element by element with ==, so NaN is unequal and +0 equals -0. (QList's
// own == takes two lists sharing their data as equal without looking.)
template<typename T>
bool numericallyEqual(const QList<T>& a, const QList<T>& b)
{
    // The size test must come first, because std::equal reads as many entries from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

float finiteOr(float value, float fallback)
{
    // Has to run before the clamp: std::clamp would pass NaN through and turn +infinity into the
    // upper limit. An infinite preamp therefore gives 0, not 12.
    return std::isfinite(value) ? value : fallback;
}

} // namespace

float normalizedPreampDB(float value)
{
    return std::clamp(finiteOr(value, 0.0f), kPreampMinDB, kPreampMaxDB);
}

float normalizedBandGainDB(float value)
{
    return std::clamp(finiteOr(value, 0.0f), kBandGainMinDB, kBandGainMaxDB);
}

float normalizedCrossfeedAmount(float value)
{
    return std::clamp(finiteOr(value, kDefaultCrossfeedAmount), 0.0f, 1.0f);
}

float normalizedCrossfeedCutoffHz(float value)
{
    return std::clamp(finiteOr(value, kDefaultCrossfeedCutoffHz), kCrossfeedCutoffMinHz,
        kCrossfeedCutoffMaxHz);
}

qint64 normalizedDitherBitDepth(qint64 value)
{
    // Any input ends as 16 or 24: 17 and 20 give 24, while 0 and negative values give 16.
    return value < 17 ? 16 : 24;
}

float normalizedNoiseShaping(float value)
{
    return std::clamp(finiteOr(value, 0.0f), 0.0f, kNoiseShapingMax);
}

qint64 normalizedChannelInput(qint64 value)
{
    return std::clamp<qint64>(value, 0, kMixerChannelCount - 1);
}

float normalizedChannelGainDB(float value)
{
    return std::clamp(finiteOr(value, 0.0f), kChannelGainMinDB, kChannelGainMaxDB);
}

QList<float> normalizedBandGains(const QList<float>& gains)
{
    QList<float> result(kEqualizerBandCount, 0.0f);
    // The double bound handles lists of any length: with 3 gains the other 28 stay 0, and of 40
    // the last 9 are ignored.
    for (int i = 0; i < kEqualizerBandCount && i < gains.size(); ++i)
        result[i] = normalizedBandGainDB(gains[i]);
    return result;
}

QList<bool> normalizedFlags(const QList<bool>& flags)
{
    QList<bool> result(kMixerChannelCount, false);
    for (int i = 0; i < kMixerChannelCount && i < flags.size(); ++i)
        result[i] = flags[i];
    return result;
}

QList<qint64> normalizedInputMap(const QList<qint64>& inputMap)
{
    QList<qint64> result(kMixerChannelCount, 0);
    // Runs through all eight entries, since the default for a missing one depends on its index:
    // {1, 0} becomes {1, 0, 2, 3, 4, 5, 6, 7}, and {9} becomes {7, 1, 2, 3, 4, 5, 6, 7}.
    for (int i = 0; i < kMixerChannelCount; ++i)
        result[i] = normalizedChannelInput(i < inputMap.size() ? inputMap[i] : i);
    return result;
}

QList<float> normalizedChannelGains(const QList<float>& gains)
{
    QList<float> result(kMixerChannelCount, 0.0f);
    for (int i = 0; i < kMixerChannelCount && i < gains.size(); ++i)
        result[i] = normalizedChannelGainDB(gains[i]);
    return result;
}

const AudioDSPConfiguration& AudioDSPConfiguration::defaultConfiguration()
{
    static const AudioDSPConfiguration configuration;
    return configuration;
}

AudioDSPConfiguration AudioDSPConfiguration::normalized() const
{
    // The copy starts from the defaults, so a new field must be assigned here too, or normalizing
    // would silently reset it.
    AudioDSPConfiguration c;
    c.equalizerEnabled = equalizerEnabled;
    c.equalizerPreampDB = normalizedPreampDB(equalizerPreampDB);
    c.equalizerBandGainsDB = normalizedBandGains(equalizerBandGainsDB);
    c.crossfeedEnabled = crossfeedEnabled;
    c.crossfeedAmount = normalizedCrossfeedAmount(crossfeedAmount);
    c.crossfeedCutoffHz = normalizedCrossfeedCutoffHz(crossfeedCutoffHz);
    c.ditherEnabled = ditherEnabled;
    c.ditherTargetBitDepth = normalizedDitherBitDepth(ditherTargetBitDepth);
    c.noiseShaping = normalizedNoiseShaping(noiseShaping);
    c.channelMixerEnabled = channelMixerEnabled;
    c.channelInputMap = normalizedInputMap(channelInputMap);
    c.channelGainsDB = normalizedChannelGains(channelGainsDB);
    c.channelMutes = normalizedFlags(channelMutes);
    c.channelSolos = normalizedFlags(channelSolos);
    c.channelPolarityInverted = normalizedFlags(channelPolarityInverted);
    return c;
}

bool AudioDSPConfiguration::operator==(const AudioDSPConfiguration& o) const
{
    // The two gain lists need numericallyEqual because copies can share data, which would hide a
    // NaN; the integer and flag lists have no such value, so plain == is enough.
    return equalizerEnabled == o.equalizerEnabled && equalizerPreampDB == o.equalizerPreampDB
        && numericallyEqual(equalizerBandGainsDB, o.equalizerBandGainsDB) && crossfeedEnabled == o.crossfeedEnabled
        && crossfeedAmount == o.crossfeedAmount && crossfeedCutoffHz == o.crossfeedCutoffHz
        && ditherEnabled == o.ditherEnabled && ditherTargetBitDepth == o.ditherTargetBitDepth
        && noiseShaping == o.noiseShaping && channelMixerEnabled == o.channelMixerEnabled
        && channelInputMap == o.channelInputMap && numericallyEqual(channelGainsDB, o.channelGainsDB)
        && channelMutes == o.channelMutes && channelSolos == o.channelSolos
        && channelPolarityInverted == o.channelPolarityInverted;
}

} // namespace vesk
