/*
 * Holds the advanced audio settings, keeps them in range and stores them in VeskPreferences. A
 * changed processing setting ends in configurationDidChange(), which pushes the normalized values
 * back through the same setters, restarts the write timer and hands the result to
 * onConfigurationChanged. Two flags, m_isNormalizingProperty and m_isApplyingPreset, keep those
 * nested setter calls from starting the round again or from mistaking a preset being applied for a
 * manual edit. Sample rate matching, exclusive mode and the interface scale stay outside this path
 * and are written by their own setters at once.
 */
#include "playback/AdvancedAudioSettingsStore.h"

#include "core/VeskSettingAssignment.h"
#include "platform/VeskPreferences.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace vesk {

namespace {

// These names are the link to what earlier runs stored. After a rename load() finds nothing under
// the new key and falls back to the default.
const QString kEqEnabledKey = QStringLiteral("com.quenmar.audio.advanced.eq-enabled");
const QString kEqPresetKey = QStringLiteral("com.quenmar.audio.advanced.eq-preset");
const QString kEqPreampKey = QStringLiteral("com.quenmar.audio.advanced.eq-preamp");
const QString kEqGainsKey = QStringLiteral("com.quenmar.audio.advanced.eq-gains");
const QString kCrossfeedEnabledKey = QStringLiteral("com.quenmar.audio.advanced.crossfeed-enabled");
const QString kCrossfeedAmountKey = QStringLiteral("com.quenmar.audio.advanced.crossfeed-amount");
const QString kCrossfeedCutoffKey = QStringLiteral("com.quenmar.audio.advanced.crossfeed-cutoff");
const QString kDitherEnabledKey = QStringLiteral("com.quenmar.audio.advanced.dither-enabled");
const QString kDitherBitDepthKey = QStringLiteral("com.quenmar.audio.advanced.dither-bit-depth");
const QString kNoiseShapingKey = QStringLiteral("com.quenmar.audio.advanced.noise-shaping");
const QString kMixerEnabledKey = QStringLiteral("com.quenmar.audio.advanced.channel-mixer-enabled");
const QString kInputMapKey = QStringLiteral("com.quenmar.audio.advanced.channel-input-map");
const QString kChannelGainsKey = QStringLiteral("com.quenmar.audio.advanced.channel-gains");
const QString kChannelMutesKey = QStringLiteral("com.quenmar.audio.advanced.channel-mutes");
const QString kChannelSolosKey = QStringLiteral("com.quenmar.audio.advanced.channel-solos");
const QString kChannelPolarityKey = QStringLiteral("com.quenmar.audio.advanced.channel-polarity");
const QString kSampleRateMatchingKey = QStringLiteral("com.quenmar.audio.advanced.sample-rate-matching");
const QString kExclusiveModeKey = QStringLiteral("com.quenmar.audio.advanced.exclusive-mode");
const QString kInterfaceScaleKey = QStringLiteral("com.quenmar.audio.interface-scale");

constexpr double kMinInterfaceScale = 0.75;
constexpr double kMaxInterfaceScale = 2.0;
// How far a scale may lie outside its range before setInterfaceScale() corrects it.
constexpr double kInterfaceScaleTolerance = 0.0001;
constexpr float kPresetPreampToleranceDB = 0.001f;

double normalizedInterfaceScale(double value)
{
    // NaN and infinities become 1.0, not the nearest limit; finite values are clamped, so 3.0
    // gives 2.0 and 0.5 gives 0.75. The finite test is needed because std::clamp hands NaN back
    // unchanged.
    return std::isfinite(value) ? std::clamp(value, kMinInterfaceScale, kMaxInterfaceScale) : 1.0;
}

// Element by element with ==: NaN differs from everything, even itself.
template<typename T>
bool sameValues(const QList<T>& a, const QList<T>& b)
{
    // The size test has to come first: std::equal reads as many elements from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The lists' setters take their values through assignSetting with this.
struct SameValues {
    // A function template cannot be passed as an argument without fixing T; this object leaves T
    // to be deduced at the call.
    template<typename T>
    bool operator()(const QList<T>& a, const QList<T>& b) const { return sameValues(a, b); }
};

bool isNumber(const QVariant& v)
{
    // Looks at the stored type itself, because QVariant would also convert strings such as "3" to
    // a number.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The stored array when every element is a number (flags also accept
// Bools), else none.
std::optional<QVariantList> numericArray(const VeskPreferences& prefs, const QString& key,
    bool acceptBools = false)
{
    // One bad element rejects the whole array: dropping just that element would shift the later
    // values to other bands or channels. An empty stored array passes and is returned as an empty
    // list, not as none.
    const std::optional<QVariantList> list = prefs.arrayValue(key);
    if (!list)
        return std::nullopt;
    for (const QVariant& v : *list) {
        if (!isNumber(v) && !(acceptBools && v.typeId() == QMetaType::Bool))
            return std::nullopt;
    }
    return list;
}

// The length is not checked here; load() later compares the list with its normalized form.
QList<float> floatsOr(const VeskPreferences& prefs, const QString& key, const QList<float>& fallback)
{
    const auto list = numericArray(prefs, key);
    if (!list)
        return fallback;
    QList<float> out;
    for (const QVariant& v : *list)
        out.append(static_cast<float>(v.toDouble()));
    return out;
}

QList<qint64> integersOr(const VeskPreferences& prefs, const QString& key, const QList<qint64>& fallback)
{
    const auto list = numericArray(prefs, key);
    if (!list)
        return fallback;
    QList<qint64> out;
    for (const QVariant& v : *list) {
        const double d = v.toDouble();
        // Casting a double outside the range of qint64 is undefined, so it is limited first: 1e20
        // becomes 1e15, NaN and infinities become 0, and 2.7 is cut to 2. Integer types skip the
        // detour through double, which would lose digits above 2^53.
        out.append(v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float
                ? static_cast<qint64>(std::clamp(std::isfinite(d) ? d : 0.0, -1e15, 1e15))
                : v.toLongLong());
    }
    return out;
}

QList<bool> flagsOr(const VeskPreferences& prefs, const QString& key, const QList<bool>& fallback)
{
    const auto list = numericArray(prefs, key, true);
    if (!list)
        return fallback;
    QList<bool> out;
    // Numbers count as true unless they are zero, so [true, 0, 2] reads as true, false, true.
    for (const QVariant& v : *list)
        out.append(v.typeId() == QMetaType::Bool ? v.toBool() : v.toDouble() != 0.0);
    return out;
}

template<typename T>
QVariantList variantList(const QList<T>& values)
{
    QVariantList out;
    for (const T& v : values) {
        // Widening float to double is exact, so floatsOr() can narrow the value back to the same
        // float. The other element types, qint64 and bool, keep types that integersOr() and
        // flagsOr() accept.
        if constexpr (std::is_same_v<T, float>)
            out.append(static_cast<double>(v));
        else
            out.append(QVariant::fromValue(v));
    }
    return out;
}

} // namespace

// The timer must be set up before load() runs, since a correction made there can reach
// schedulePersistence(). Callers cannot have connected to the new object yet, so they do not hear
// of these corrections and should read the values after construction.
AdvancedAudioSettingsStore::AdvancedAudioSettingsStore(VeskPreferences& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_persistenceTimer(new QTimer(this))
{
    m_persistenceTimer->setSingleShot(true);
    m_persistenceTimer->setInterval(kPersistenceDelayMs);
    connect(m_persistenceTimer, &QTimer::timeout, this, &AdvancedAudioSettingsStore::persistAll);
    load();
}

// Writes nothing itself. The timer is a child and goes with the store, so an edit still waiting
// for it is kept only if flushPersistence() ran before.
AdvancedAudioSettingsStore::~AdvancedAudioSettingsStore() = default;

// Fills the members directly, so plain loading announces and writes nothing. Only values that turn
// out to need correction go through the setters afterwards.
void AdvancedAudioSettingsStore::load()
{
    const AudioDSPConfiguration& d = AudioDSPConfiguration::defaultConfiguration();
    const VeskPreferences& prefs = m_defaults;

    // The preset is read first because the preamp and the gains fall back to its curve when they
    // are not stored themselves. An unknown or missing name means flat.
    m_equalizerPreset = equalizerPresetFromRawValue(prefs.stringValue(kEqPresetKey).value_or(QString()))
                            .value_or(VeskEqualizerPreset::flat);
    m_equalizerPreampDB = static_cast<float>(
        prefs.doubleValue(kEqPreampKey).value_or(preampDB(m_equalizerPreset)));
    m_equalizerBandGainsDB = floatsOr(prefs, kEqGainsKey, bandGainsDB(m_equalizerPreset));
    m_channelInputMap = integersOr(prefs, kInputMapKey, d.channelInputMap);
    m_channelGainsDB = floatsOr(prefs, kChannelGainsKey, d.channelGainsDB);
    m_channelMutes = flagsOr(prefs, kChannelMutesKey, d.channelMutes);
    m_channelSolos = flagsOr(prefs, kChannelSolosKey, d.channelSolos);
    m_channelPolarityInverted = flagsOr(prefs, kChannelPolarityKey, d.channelPolarityInverted);
    m_equalizerEnabled = prefs.boolValue(kEqEnabledKey).value_or(false);
    m_crossfeedEnabled = prefs.boolValue(kCrossfeedEnabledKey).value_or(false);
    m_ditherEnabled = prefs.boolValue(kDitherEnabledKey).value_or(false);
    m_channelMixerEnabled = prefs.boolValue(kMixerEnabledKey).value_or(false);
    m_crossfeedAmount = static_cast<float>(
        prefs.doubleValue(kCrossfeedAmountKey).value_or(kDefaultCrossfeedAmount));
    m_crossfeedCutoffHz = static_cast<float>(
        prefs.doubleValue(kCrossfeedCutoffKey).value_or(kDefaultCrossfeedCutoffHz));
    m_noiseShaping = static_cast<float>(prefs.doubleValue(kNoiseShapingKey).value_or(0.0));
    m_ditherTargetBitDepth = prefs.integerValue(kDitherBitDepthKey).value_or(24);
    m_sampleRateMatchingEnabled = prefs.boolValue(kSampleRateMatchingKey).value_or(false);
    m_exclusiveModeEnabled = prefs.boolValue(kExclusiveModeKey).value_or(false);

    // A stored scale that had to be corrected is replaced at once, for example 3.0 by 2.0. A
    // stored NaN equals nothing and is replaced by 1.0. When the key is absent it stays absent.
    const std::optional<double> storedScale = prefs.doubleValue(kInterfaceScaleKey);
    m_interfaceScale = normalizedInterfaceScale(storedScale.value_or(1.0));
    if (storedScale && !(*storedScale == m_interfaceScale))
        m_defaults.setDouble(kInterfaceScaleKey, m_interfaceScale);

    // Values out of range go through the normal change handling, so an
    // edited preset can turn into `custom` here.
    const AudioDSPConfiguration c = dspConfiguration();
    // The float tests are written so that NaN counts as different and is corrected too. When
    // everything matches, loading ends without a write.
    const bool needsNormalizing = !(c.equalizerPreampDB == m_equalizerPreampDB)
        || !sameValues(c.equalizerBandGainsDB, m_equalizerBandGainsDB)
        || !(c.crossfeedAmount == m_crossfeedAmount) || !(c.crossfeedCutoffHz == m_crossfeedCutoffHz)
        || c.ditherTargetBitDepth != m_ditherTargetBitDepth || !(c.noiseShaping == m_noiseShaping)
        || c.channelInputMap != m_channelInputMap || !sameValues(c.channelGainsDB, m_channelGainsDB)
        || c.channelMutes != m_channelMutes || c.channelSolos != m_channelSolos
        || c.channelPolarityInverted != m_channelPolarityInverted;
    if (!needsNormalizing)
        return;
    // The equalizer setters must come first. If another correction ran configurationDidChange()
    // before them, it would fix the curve while m_isNormalizingProperty is set, and the check that
    // turns an edited preset into custom would be skipped. The first setter that changes something
    // already corrects the rest, so the later calls mostly find equal values.
    setEqualizerPreampDB(c.equalizerPreampDB);
    setEqualizerBandGainsDB(c.equalizerBandGainsDB);
    setCrossfeedAmount(c.crossfeedAmount);
    setCrossfeedCutoffHz(c.crossfeedCutoffHz);
    setDitherTargetBitDepth(c.ditherTargetBitDepth);
    setNoiseShaping(c.noiseShaping);
    setChannelInputMap(c.channelInputMap);
    setChannelGainsDB(c.channelGainsDB);
    setChannelMutes(c.channelMutes);
    setChannelSolos(c.channelSolos);
    setChannelPolarityInverted(c.channelPolarityInverted);
    // Writes now instead of waiting for the timer, so the corrected values have replaced the
    // stored ones when load() returns.
    persistAll();
}

// Builds a normalized copy and leaves the members as they are. load() and configurationDidChange()
// rely on this to see which members differ from their normalized form. The settings for sample
// rate matching, exclusive mode and interface scale are not part of it.
AudioDSPConfiguration AdvancedAudioSettingsStore::dspConfiguration() const
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = m_equalizerEnabled;
    c.equalizerPreampDB = m_equalizerPreampDB;
    c.equalizerBandGainsDB = m_equalizerBandGainsDB;
    c.crossfeedEnabled = m_crossfeedEnabled;
    c.crossfeedAmount = m_crossfeedAmount;
    c.crossfeedCutoffHz = m_crossfeedCutoffHz;
    c.ditherEnabled = m_ditherEnabled;
    c.ditherTargetBitDepth = m_ditherTargetBitDepth;
    c.noiseShaping = m_noiseShaping;
    c.channelMixerEnabled = m_channelMixerEnabled;
    c.channelInputMap = m_channelInputMap;
    c.channelGainsDB = m_channelGainsDB;
    c.channelMutes = m_channelMutes;
    c.channelSolos = m_channelSolos;
    c.channelPolarityInverted = m_channelPolarityInverted;
    return c.normalized();
}

// --- Property setters. Equal values (numerically) change nothing and are not
// announced.

void AdvancedAudioSettingsStore::setEqualizerEnabled(bool value)
{
    // This is the shape of the processing setters: an equal value ends the call here, which also
    // makes the second pass from configurationDidChange() harmless when nothing needs correcting.
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::equalizerEnabledChanged, m_equalizerEnabled, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setEqualizerPreset(VeskEqualizerPreset value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::equalizerPresetChanged, m_equalizerPreset, value))
        return;
    // Set while markPresetCustomIfEdited() or applyPreset() is at work: only the name changes
    // then, and the caller takes care of the rest.
    if (m_isApplyingPreset)
        return;
    // Custom has no curve of its own to apply, so the current preamp and gains stay and only the
    // new name has to be saved.
    if (value == VeskEqualizerPreset::custom)
        configurationDidChange();
    else
        applyPreset(value);
}

// Takes the value as given. The preset check in equalizerCurveChanged() sees it in that form,
// before configurationDidChange() normalizes it.
void AdvancedAudioSettingsStore::setEqualizerPreampDB(float value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::equalizerPreampDBChanged, m_equalizerPreampDB, value))
        return;
    equalizerCurveChanged();
}

void AdvancedAudioSettingsStore::setEqualizerBandGainsDB(const QList<float>& value)
{
    // A list holding NaN never compares equal under SameValues, so it always gets past this test
    // and on to the normalizing step.
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::equalizerBandGainsDBChanged, m_equalizerBandGainsDB, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    equalizerCurveChanged();
}

void AdvancedAudioSettingsStore::setCrossfeedEnabled(bool value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::crossfeedEnabledChanged, m_crossfeedEnabled, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setCrossfeedAmount(float value)
{
    // A value out of range is stored and announced first, then set again in its corrected form by
    // configurationDidChange(). Listeners therefore may hear of two changes for one call.
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::crossfeedAmountChanged, m_crossfeedAmount, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setCrossfeedCutoffHz(float value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::crossfeedCutoffHzChanged, m_crossfeedCutoffHz, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setDitherEnabled(bool value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::ditherEnabledChanged, m_ditherEnabled, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setDitherTargetBitDepth(qint64 value)
{
    // Takes any integer; configurationDidChange() puts the normalized depth in its place before
    // the call returns.
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::ditherTargetBitDepthChanged, m_ditherTargetBitDepth, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setNoiseShaping(float value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::noiseShapingChanged, m_noiseShaping, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelMixerEnabled(bool value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelMixerEnabledChanged, m_channelMixerEnabled, value))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelInputMap(const QList<qint64>& value)
{
    // Replaces the whole map without checking its length or entries here; if the normalized map
    // differs, it takes this one's place within the same call.
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelInputMapChanged, m_channelInputMap, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelGainsDB(const QList<float>& value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelGainsDBChanged, m_channelGainsDB, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelMutes(const QList<bool>& value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelMutesChanged, m_channelMutes, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelSolos(const QList<bool>& value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelSolosChanged, m_channelSolos, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setChannelPolarityInverted(const QList<bool>& value)
{
    // This overload takes the whole list. The one for a single channel ends up here through
    // setFlag().
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::channelPolarityInvertedChanged, m_channelPolarityInverted, value, VeskAnnouncePolicy::whenChanged, SameValues()))
        return;
    processingSettingChanged();
}

void AdvancedAudioSettingsStore::setSampleRateMatchingEnabled(bool value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::sampleRateMatchingEnabledChanged, m_sampleRateMatchingEnabled, value))
        return;
    // Written at once, because persistAll() does not cover this setting. The write comes before
    // the callback, so a callback that reads the preferences finds the new value.
    m_defaults.setBool(kSampleRateMatchingKey, value);
    if (onOutputPolicyChanged)
        onOutputPolicyChanged();
}

void AdvancedAudioSettingsStore::setExclusiveModeEnabled(bool value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::exclusiveModeEnabledChanged, m_exclusiveModeEnabled, value))
        return;
    // As with sample rate matching, the write is immediate, and onOutputPolicyChanged is told
    // instead of onConfigurationChanged, since the DSP configuration does not contain this
    // setting.
    m_defaults.setBool(kExclusiveModeKey, value);
    if (onOutputPolicyChanged)
        onOutputPolicyChanged();
}

void AdvancedAudioSettingsStore::setInterfaceScale(double value)
{
    if (!assignSetting(*this, &AdvancedAudioSettingsStore::interfaceScaleChanged, m_interfaceScale, value))
        return;
    const double clamped = normalizedInterfaceScale(value);
    // NaN needs its own test, since a comparison with NaN is false and the tolerance check would
    // let it through. A value just outside the range, such as 2.00005, is within the tolerance and
    // is kept and written as it is.
    if (!std::isfinite(m_interfaceScale)
        || std::fabs(m_interfaceScale - clamped) > kInterfaceScaleTolerance) {
        setInterfaceScale(clamped); // runs this handling again and writes
        return;
    }
    m_defaults.setDouble(kInterfaceScaleKey, m_interfaceScale);
}


// --- Change handling.

void AdvancedAudioSettingsStore::processingSettingChanged()
{
    // During normalizing the outer configurationDidChange() or applyChannelLayout() reports once
    // for all setters, so the nested ones stay quiet.
    if (!m_isNormalizingProperty)
        configurationDidChange();
}

void AdvancedAudioSettingsStore::equalizerCurveChanged()
{
    // While a preset is applied, the new preamp stands beside the old gains for a moment. Checking
    // then would take the half-changed curve for a manual edit and switch to custom.
    if (m_isApplyingPreset || m_isNormalizingProperty)
        return;
    markPresetCustomIfEdited();
    configurationDidChange();
}

// The end of the path for every processing change. However many values need correction, it
// schedules one write and calls onConfigurationChanged once, with the same normalized values the
// members now hold.
void AdvancedAudioSettingsStore::configurationDidChange()
{
    if (m_isNormalizingProperty)
        return;
    // Taken before the setters run, so all of them work from one consistent set of values.
    const AudioDSPConfiguration c = dspConfiguration();
    m_isNormalizingProperty = true;
    setEqualizerPreampDB(c.equalizerPreampDB);
    setEqualizerBandGainsDB(c.equalizerBandGainsDB);
    setCrossfeedAmount(c.crossfeedAmount);
    setCrossfeedCutoffHz(c.crossfeedCutoffHz);
    setDitherTargetBitDepth(c.ditherTargetBitDepth);
    setNoiseShaping(c.noiseShaping);
    setChannelInputMap(c.channelInputMap);
    setChannelGainsDB(c.channelGainsDB);
    setChannelMutes(c.channelMutes);
    setChannelSolos(c.channelSolos);
    setChannelPolarityInverted(c.channelPolarityInverted);
    // Cleared before the callback, so a setter called from there goes through a full round of its
    // own.
    m_isNormalizingProperty = false;
    schedulePersistence();
    if (onConfigurationChanged)
        onConfigurationChanged(c);
}

// Works in one direction only: once the preset is custom, moving the sliders back to a preset's
// values does not bring its name back.
void AdvancedAudioSettingsStore::markPresetCustomIfEdited()
{
    const VeskEqualizerPreset preset = m_equalizerPreset;
    if (preset == VeskEqualizerPreset::custom)
        return;
    // The preamp may be off by a rounding error: 0.0005 dB still counts as the preset, 0.01 dB
    // does not. The gains must match exactly, and are compared in normalized form because
    // applyPreset() stores them that way.
    if (std::fabs(m_equalizerPreampDB - preampDB(preset)) <= kPresetPreampToleranceDB
        && sameValues(m_equalizerBandGainsDB, normalizedBandGains(bandGainsDB(preset))))
        return;
    // Without the flag, setEqualizerPreset() would run configurationDidChange() itself, and
    // equalizerCurveChanged() would then run it a second time.
    m_isApplyingPreset = true;
    setEqualizerPreset(VeskEqualizerPreset::custom);
    m_isApplyingPreset = false;
}

void AdvancedAudioSettingsStore::applyPreset(VeskEqualizerPreset preset)
{
    // Covers both curve setters, so neither triggers the preset check nor a report of its own.
    m_isApplyingPreset = true;
    // Does nothing when the call comes from setEqualizerPreset(), which has already stored the
    // name.
    setEqualizerPreset(preset);
    setEqualizerPreampDB(preampDB(preset));
    setEqualizerBandGainsDB(normalizedBandGains(bandGainsDB(preset)));
    m_isApplyingPreset = false;
    // Runs even if the preset's curve equals the current one, because the new name still has to be
    // saved.
    configurationDidChange();
}

// --- Element setters.

void AdvancedAudioSettingsStore::setEqualizerBandGain(int band, float gainDB)
{
    if (band < 0 || band >= m_equalizerBandGainsDB.size())
        return;
    // Normalized before comparing, so asking for more than the limit while the band already sits
    // at the limit is not a change.
    const float value = normalizedBandGainDB(gainDB);
    if (m_equalizerBandGainsDB[band] == value)
        return;
    // The edit is made on a copy: the list setter compares with the member, and a member changed
    // in place would look unchanged to it.
    QList<float> gains = m_equalizerBandGainsDB;
    gains[band] = value;
    setEqualizerBandGainsDB(gains);
}

// The input comes first and the channel second. Both are integers, so swapped arguments would
// still compile.
void AdvancedAudioSettingsStore::setChannelInput(qint64 input, int channel)
{
    if (channel < 0 || channel >= m_channelInputMap.size())
        return;
    const qint64 value = normalizedChannelInput(input);
    if (m_channelInputMap[channel] == value)
        return;
    QList<qint64> map = m_channelInputMap;
    map[channel] = value;
    setChannelInputMap(map);
}

void AdvancedAudioSettingsStore::setChannelGain(int channel, float gainDB)
{
    // A channel outside the list is ignored without a signal, as in the other element setters.
    if (channel < 0 || channel >= m_channelGainsDB.size())
        return;
    const float value = normalizedChannelGainDB(gainDB);
    if (m_channelGainsDB[channel] == value)
        return;
    QList<float> gains = m_channelGainsDB;
    gains[channel] = value;
    setChannelGainsDB(gains);
}

namespace {
template<typename Setter>
void setFlag(const QList<bool>& current, bool value, int channel, Setter set)
{
    // The range is tested before the element is read, so the order of these conditions matters.
    if (channel < 0 || channel >= current.size() || current[channel] == value)
        return;
    QList<bool> flags = current;
    flags[channel] = value;
    set(flags);
}
} // namespace

void AdvancedAudioSettingsStore::setChannelMute(bool muted, int channel)
{
    setFlag(m_channelMutes, muted, channel, [this](const QList<bool>& f) { setChannelMutes(f); });
}

void AdvancedAudioSettingsStore::setChannelSolo(bool soloed, int channel)
{
    setFlag(m_channelSolos, soloed, channel, [this](const QList<bool>& f) { setChannelSolos(f); });
}

void AdvancedAudioSettingsStore::setChannelPolarityInverted(bool inverted, int channel)
{
    // The lambda passes a list, which selects the overload for the whole list and not this one
    // again.
    setFlag(m_channelPolarityInverted, inverted, channel,
        [this](const QList<bool>& f) { setChannelPolarityInverted(f); });
}

// Replaces five lists as one change: each list that differs announces itself, but there is a
// single normalizing round, one scheduled write and one onConfigurationChanged call.
void AdvancedAudioSettingsStore::applyChannelLayout(const QList<qint64>& inputMap,
    const QList<float>& gainsDB, const QList<bool>& mutes, const QList<bool>& solos,
    const QList<bool>& polarityInverted)
{
    // Without this test an identical layout would still reach configurationDidChange() below,
    // which reports without asking whether anything changed.
    if (inputMap == m_channelInputMap && sameValues(gainsDB, m_channelGainsDB)
        && mutes == m_channelMutes && solos == m_channelSolos
        && polarityInverted == m_channelPolarityInverted)
        return;
    m_isNormalizingProperty = true;
    setChannelInputMap(inputMap);
    setChannelGainsDB(gainsDB);
    setChannelMutes(mutes);
    setChannelSolos(solos);
    setChannelPolarityInverted(polarityInverted);
    m_isNormalizingProperty = false;
    configurationDidChange();
}

void AdvancedAudioSettingsStore::swapFrontChannels()
{
    // The position is the channel and the value its input, so channel 0 takes input 1 and channel
    // 1 takes input 0. Gains, mutes, solos and polarity are reset as well. The map is fixed, so a
    // second call does not swap back. The mixer's own on/off setting is left alone.
    applyChannelLayout({1, 0, 2, 3, 4, 5, 6, 7}, QList<float>(kMixerChannelCount, 0.0f),
        QList<bool>(kMixerChannelCount, false), QList<bool>(kMixerChannelCount, false),
        QList<bool>(kMixerChannelCount, false));
}

void AdvancedAudioSettingsStore::muteAllButFrontPair()
{
    // Channels 0 and 1 stay audible as far as mutes go, and 2 to 7 are muted. The straight input
    // map also undoes an earlier swapFrontChannels().
    applyChannelLayout({0, 1, 2, 3, 4, 5, 6, 7}, QList<float>(kMixerChannelCount, 0.0f),
        {false, false, true, true, true, true, true, true}, QList<bool>(kMixerChannelCount, false),
        QList<bool>(kMixerChannelCount, false));
}

// --- Persistence.

void AdvancedAudioSettingsStore::schedulePersistence()
{
    m_persistenceTimer->start(); // restarts: a burst of edits writes once
}

void AdvancedAudioSettingsStore::flushPersistence()
{
    // Stopped so that the timer does not write the same values again later. The write below
    // happens whether or not an edit was waiting.
    m_persistenceTimer->stop();
    persistAll();
    (void)m_defaults.flush();
}

// Writes each processing setting, changed or not. It has to stay in step with load(): a setting
// added to only one of them would not survive a restart. The three settings missing here are
// written by their own setters.
void AdvancedAudioSettingsStore::persistAll()
{
    m_defaults.setBool(kEqEnabledKey, m_equalizerEnabled);
    // Stored as the raw value that equalizerPresetFromRawValue() turns back into a preset in
    // load().
    m_defaults.setString(kEqPresetKey, rawValue(m_equalizerPreset));
    m_defaults.setDouble(kEqPreampKey, m_equalizerPreampDB);
    m_defaults.setArray(kEqGainsKey, variantList(m_equalizerBandGainsDB));
    m_defaults.setBool(kCrossfeedEnabledKey, m_crossfeedEnabled);
    m_defaults.setDouble(kCrossfeedAmountKey, m_crossfeedAmount);
    m_defaults.setDouble(kCrossfeedCutoffKey, m_crossfeedCutoffHz);
    m_defaults.setBool(kDitherEnabledKey, m_ditherEnabled);
    m_defaults.setInteger(kDitherBitDepthKey, m_ditherTargetBitDepth);
    m_defaults.setDouble(kNoiseShapingKey, m_noiseShaping);
    m_defaults.setBool(kMixerEnabledKey, m_channelMixerEnabled);
    m_defaults.setArray(kInputMapKey, variantList(m_channelInputMap));
    m_defaults.setArray(kChannelGainsKey, variantList(m_channelGainsDB));
    m_defaults.setArray(kChannelMutesKey, variantList(m_channelMutes));
    m_defaults.setArray(kChannelSolosKey, variantList(m_channelSolos));
    m_defaults.setArray(kChannelPolarityKey, variantList(m_channelPolarityInverted));
}

} // namespace vesk

#include "moc_AdvancedAudioSettingsStore.cpp"
