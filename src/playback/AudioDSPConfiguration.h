#pragma once

#include <QList>

#include <array>
#include <cstdint>

namespace vesk {

inline constexpr int kEqualizerBandCount = 31;
inline constexpr int kMixerChannelCount = 8;

// Centre frequencies of the equalizer's bands, in Hz: the nominal
// third-octave frequencies from 20 Hz to 20 kHz.
inline constexpr std::array<double, kEqualizerBandCount> kEqualizerBandCentresHz = {
    20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000,
    12500, 16000, 20000};

inline constexpr float kPreampMinDB = -24.0f;
inline constexpr float kPreampMaxDB = 12.0f;
inline constexpr float kBandGainMinDB = -18.0f;
inline constexpr float kBandGainMaxDB = 18.0f;
inline constexpr float kDefaultCrossfeedAmount = 0.25f;
inline constexpr float kDefaultCrossfeedCutoffHz = 700.0f;
inline constexpr float kCrossfeedCutoffMinHz = 120.0f;
inline constexpr float kCrossfeedCutoffMaxHz = 2200.0f;
inline constexpr float kNoiseShapingMax = 0.95f;
inline constexpr float kChannelGainMinDB = -24.0f;
inline constexpr float kChannelGainMaxDB = 12.0f;

// Every setting of the PCM processing stage in one value. Equality decides
// whether a new configuration has to reach the processing tap at all; floats
// compare numerically (NaN is unequal to everything, so a configuration
// holding one is unequal even to itself). `normalized()` brings every field
// into its range; it is what the settings store hands out and what the
// engine sends on.
struct AudioDSPConfiguration {
    bool equalizerEnabled = false;
    float equalizerPreampDB = 0.0f;
    QList<float> equalizerBandGainsDB = QList<float>(kEqualizerBandCount, 0.0f);
    bool crossfeedEnabled = false;
    float crossfeedAmount = kDefaultCrossfeedAmount;
    float crossfeedCutoffHz = kDefaultCrossfeedCutoffHz;
    bool ditherEnabled = false;
    qint64 ditherTargetBitDepth = 24;
    float noiseShaping = 0.0f;
    bool channelMixerEnabled = false;
    QList<qint64> channelInputMap = {0, 1, 2, 3, 4, 5, 6, 7};
    QList<float> channelGainsDB = QList<float>(kMixerChannelCount, 0.0f);
    QList<bool> channelMutes = QList<bool>(kMixerChannelCount, false);
    QList<bool> channelSolos = QList<bool>(kMixerChannelCount, false);
    QList<bool> channelPolarityInverted = QList<bool>(kMixerChannelCount, false);

    // The default configuration, built once for the process.
    static const AudioDSPConfiguration& defaultConfiguration();

    // Every field in its range and every array at its fixed count; never
    // fails, and a normalized configuration normalizes to itself.
    AudioDSPConfiguration normalized() const;

    bool operator==(const AudioDSPConfiguration& other) const;
    bool operator!=(const AudioDSPConfiguration& other) const { return !(*this == other); }
};

// The normalizations of single values that the configuration, the settings
// store and the processing tap share.
float normalizedPreampDB(float value);
float normalizedBandGainDB(float value);
float normalizedCrossfeedAmount(float value);
float normalizedCrossfeedCutoffHz(float value);
qint64 normalizedDitherBitDepth(qint64 value);
float normalizedNoiseShaping(float value);
qint64 normalizedChannelInput(qint64 value);
float normalizedChannelGainDB(float value);

// Exactly 31 band gains: entry i from the input when present, else 0;
// non-finite becomes 0; each clamped to -18 ... +18 dB.
QList<float> normalizedBandGains(const QList<float>& gains);
// Exactly 8 flags: entry i from the input when present, else false.
QList<bool> normalizedFlags(const QList<bool>& flags);
// Exactly 8 inputs: entry i from the input when present, else i; clamped to 0 ... 7.
QList<qint64> normalizedInputMap(const QList<qint64>& inputMap);
// Exactly 8 trims: missing entries 0; non-finite becomes 0; clamped to -24 ... +12 dB.
QList<float> normalizedChannelGains(const QList<float>& gains);

} // namespace vesk
