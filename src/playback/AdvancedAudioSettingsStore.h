#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/VeskEqualizerPreset.h"

#include <QList>
#include <QObject>

#include <functional>

class QTimer;

namespace vesk {

class VeskPreferences;

// The user's settings of the processing stage (equalizer, crossfeed,
// dither, channel mixer), the two output-policy switches and the window's
// interface scale, kept in the preferences under "com.quenmar.audio.…".
//
// Main thread only. Every setting is a property with a change signal; any
// value may be written, and out-of-range or non-finite values are replaced
// by their normalized form within the same change (so a band gain set to
// 25 dB is published as 25 and at once as 18). After every change of a
// processing setting `onConfigurationChanged` receives the normalized
// configuration; after a change of exclusive mode or sample-rate matching
// `onOutputPolicyChanged` is called. The sixteen processing and preset keys
// are written together 0.25 s after the last edit (`flushPersistence()`
// writes at once); the output-policy and interface-scale keys are written at
// once. Editing the preamp or a band away from the chosen preset switches
// the preset to `custom`.
class AdvancedAudioSettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool equalizerEnabled READ equalizerEnabled WRITE setEqualizerEnabled NOTIFY equalizerEnabledChanged)
    Q_PROPERTY(vesk::VeskEqualizerPreset equalizerPreset READ equalizerPreset WRITE setEqualizerPreset NOTIFY equalizerPresetChanged)
    Q_PROPERTY(float equalizerPreampDB READ equalizerPreampDB WRITE setEqualizerPreampDB NOTIFY equalizerPreampDBChanged)
    Q_PROPERTY(QList<float> equalizerBandGainsDB READ equalizerBandGainsDB WRITE setEqualizerBandGainsDB NOTIFY equalizerBandGainsDBChanged)
    Q_PROPERTY(bool crossfeedEnabled READ crossfeedEnabled WRITE setCrossfeedEnabled NOTIFY crossfeedEnabledChanged)
    Q_PROPERTY(float crossfeedAmount READ crossfeedAmount WRITE setCrossfeedAmount NOTIFY crossfeedAmountChanged)
    Q_PROPERTY(float crossfeedCutoffHz READ crossfeedCutoffHz WRITE setCrossfeedCutoffHz NOTIFY crossfeedCutoffHzChanged)
    Q_PROPERTY(bool ditherEnabled READ ditherEnabled WRITE setDitherEnabled NOTIFY ditherEnabledChanged)
    Q_PROPERTY(qint64 ditherTargetBitDepth READ ditherTargetBitDepth WRITE setDitherTargetBitDepth NOTIFY ditherTargetBitDepthChanged)
    Q_PROPERTY(float noiseShaping READ noiseShaping WRITE setNoiseShaping NOTIFY noiseShapingChanged)
    Q_PROPERTY(bool channelMixerEnabled READ channelMixerEnabled WRITE setChannelMixerEnabled NOTIFY channelMixerEnabledChanged)
    Q_PROPERTY(QList<qint64> channelInputMap READ channelInputMap WRITE setChannelInputMap NOTIFY channelInputMapChanged)
    Q_PROPERTY(QList<float> channelGainsDB READ channelGainsDB WRITE setChannelGainsDB NOTIFY channelGainsDBChanged)
    Q_PROPERTY(QList<bool> channelMutes READ channelMutes WRITE setChannelMutes NOTIFY channelMutesChanged)
    Q_PROPERTY(QList<bool> channelSolos READ channelSolos WRITE setChannelSolos NOTIFY channelSolosChanged)
    Q_PROPERTY(QList<bool> channelPolarityInverted READ channelPolarityInverted WRITE setChannelPolarityInverted NOTIFY channelPolarityInvertedChanged)
    Q_PROPERTY(bool sampleRateMatchingEnabled READ sampleRateMatchingEnabled WRITE setSampleRateMatchingEnabled NOTIFY sampleRateMatchingEnabledChanged)
    Q_PROPERTY(bool exclusiveModeEnabled READ exclusiveModeEnabled WRITE setExclusiveModeEnabled NOTIFY exclusiveModeEnabledChanged)
    Q_PROPERTY(double interfaceScale READ interfaceScale WRITE setInterfaceScale NOTIFY interfaceScaleChanged)

public:
    static constexpr int kPersistenceDelayMs = 250;

    // Reads every key (missing or mistyped values give the defaults),
    // normalizes, and writes the debounced keys back at once when anything
    // needed normalizing. The preferences must outlive the store.
    explicit AdvancedAudioSettingsStore(VeskPreferences& defaults, QObject* parent = nullptr);
    ~AdvancedAudioSettingsStore() override;

    std::function<void(const AudioDSPConfiguration&)> onConfigurationChanged;
    std::function<void()> onOutputPolicyChanged;

    bool equalizerEnabled() const { return m_equalizerEnabled; }
    VeskEqualizerPreset equalizerPreset() const { return m_equalizerPreset; }
    float equalizerPreampDB() const { return m_equalizerPreampDB; }
    QList<float> equalizerBandGainsDB() const { return m_equalizerBandGainsDB; }
    bool crossfeedEnabled() const { return m_crossfeedEnabled; }
    float crossfeedAmount() const { return m_crossfeedAmount; }
    float crossfeedCutoffHz() const { return m_crossfeedCutoffHz; }
    bool ditherEnabled() const { return m_ditherEnabled; }
    qint64 ditherTargetBitDepth() const { return m_ditherTargetBitDepth; }
    float noiseShaping() const { return m_noiseShaping; }
    bool channelMixerEnabled() const { return m_channelMixerEnabled; }
    QList<qint64> channelInputMap() const { return m_channelInputMap; }
    QList<float> channelGainsDB() const { return m_channelGainsDB; }
    QList<bool> channelMutes() const { return m_channelMutes; }
    QList<bool> channelSolos() const { return m_channelSolos; }
    QList<bool> channelPolarityInverted() const { return m_channelPolarityInverted; }
    bool sampleRateMatchingEnabled() const { return m_sampleRateMatchingEnabled; }
    bool exclusiveModeEnabled() const { return m_exclusiveModeEnabled; }
    double interfaceScale() const { return m_interfaceScale; }

    void setEqualizerEnabled(bool value);
    void setEqualizerPreset(VeskEqualizerPreset value);
    void setEqualizerPreampDB(float value);
    void setEqualizerBandGainsDB(const QList<float>& value);
    void setCrossfeedEnabled(bool value);
    void setCrossfeedAmount(float value);
    void setCrossfeedCutoffHz(float value);
    void setDitherEnabled(bool value);
    void setDitherTargetBitDepth(qint64 value);
    void setNoiseShaping(float value);
    void setChannelMixerEnabled(bool value);
    void setChannelInputMap(const QList<qint64>& value);
    void setChannelGainsDB(const QList<float>& value);
    void setChannelMutes(const QList<bool>& value);
    void setChannelSolos(const QList<bool>& value);
    void setChannelPolarityInverted(const QList<bool>& value);
    void setSampleRateMatchingEnabled(bool value);
    void setExclusiveModeEnabled(bool value);
    void setInterfaceScale(double value);

    // The fifteen processing settings, normalized.
    AudioDSPConfiguration dspConfiguration() const;

    // Sets the preset with its preamp and band gains in one step; publishes
    // the configuration once. Leaves every other setting alone.
    void applyPreset(VeskEqualizerPreset preset);

    // Element setters: an index outside the array is ignored; values are
    // clamped (non-finite gains read as 0).
    void setEqualizerBandGain(int band, float gainDB);
    void setChannelInput(qint64 input, int channel);
    void setChannelGain(int channel, float gainDB);
    void setChannelMute(bool muted, int channel);
    void setChannelSolo(bool soloed, int channel);
    void setChannelPolarityInverted(bool inverted, int channel);

    // Replaces the five mixer arrays in one step; publishes once, and not at
    // all when nothing changes.
    void applyChannelLayout(const QList<qint64>& inputMap, const QList<float>& gainsDB,
        const QList<bool>& mutes, const QList<bool>& solos, const QList<bool>& polarityInverted);
    void swapFrontChannels();
    void muteAllButFrontPair();

    // Cancels a pending debounced write and writes now, to disk.
    void flushPersistence();

Q_SIGNALS:
    void equalizerEnabledChanged();
    void equalizerPresetChanged();
    void equalizerPreampDBChanged();
    void equalizerBandGainsDBChanged();
    void crossfeedEnabledChanged();
    void crossfeedAmountChanged();
    void crossfeedCutoffHzChanged();
    void ditherEnabledChanged();
    void ditherTargetBitDepthChanged();
    void noiseShapingChanged();
    void channelMixerEnabledChanged();
    void channelInputMapChanged();
    void channelGainsDBChanged();
    void channelMutesChanged();
    void channelSolosChanged();
    void channelPolarityInvertedChanged();
    void sampleRateMatchingEnabledChanged();
    void exclusiveModeEnabledChanged();
    void interfaceScaleChanged();

private:
    void load();
    void processingSettingChanged();
    void equalizerCurveChanged();
    void configurationDidChange();
    void markPresetCustomIfEdited();
    void schedulePersistence();
    void persistAll();

    VeskPreferences& m_defaults;
    QTimer* m_persistenceTimer = nullptr;
    bool m_isApplyingPreset = false;
    bool m_isNormalizingProperty = false;

    bool m_equalizerEnabled = false;
    VeskEqualizerPreset m_equalizerPreset = VeskEqualizerPreset::flat;
    float m_equalizerPreampDB = 0.0f;
    QList<float> m_equalizerBandGainsDB;
    bool m_crossfeedEnabled = false;
    float m_crossfeedAmount = kDefaultCrossfeedAmount;
    float m_crossfeedCutoffHz = kDefaultCrossfeedCutoffHz;
    bool m_ditherEnabled = false;
    qint64 m_ditherTargetBitDepth = 24;
    float m_noiseShaping = 0.0f;
    bool m_channelMixerEnabled = false;
    QList<qint64> m_channelInputMap;
    QList<float> m_channelGainsDB;
    QList<bool> m_channelMutes;
    QList<bool> m_channelSolos;
    QList<bool> m_channelPolarityInverted;
    bool m_sampleRateMatchingEnabled = false;
    bool m_exclusiveModeEnabled = false;
    double m_interfaceScale = 1.0;
};

} // namespace vesk
