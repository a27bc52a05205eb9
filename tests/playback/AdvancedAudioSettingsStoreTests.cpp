/*
 * Exercises the settings store against a real preferences file, checking what it keeps in memory,
 * what it hands to its callbacks and what it writes to disk. The fixture makes a scratch file per
 * test and records each published configuration and policy change, so tests can count
 * notifications as well as read values. Edits to sound settings are published at once but saved
 * after a delay, while the output policy switches and interface scale are saved immediately. Tests
 * that check persistence therefore flush or wait first, and release the store before the
 * preferences are reopened.
 */
#include "playback/AdvancedAudioSettingsStore.h"
#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"


#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

QString key(const char* name)
{
    return QStringLiteral("com.quenmar.audio.advanced.") + QString::fromLatin1(name);
}

// Keys that share one delayed write. The exclusive-mode, sample-rate-matching and interface-scale
// keys are left out because the store writes those immediately.
const char* const kDebouncedKeys[] = {"eq-enabled", "eq-preset", "eq-preamp", "eq-gains",
    "crossfeed-enabled", "crossfeed-amount", "crossfeed-cutoff", "dither-enabled",
    "dither-bit-depth", "noise-shaping", "channel-mixer-enabled", "channel-input-map",
    "channel-gains", "channel-mutes", "channel-solos", "channel-polarity"};

class AdvancedAudioSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = test::makeScratchFolder(QStringLiteral("advanced-audio"))
            + QStringLiteral("/preferences.json");
        prefs = std::make_unique<VeskPreferences>(m_path);
    }

    // Builds a store over the current prefs and routes its callbacks into the fixture's counters.
    // The callbacks capture the fixture, and the store works on prefs, so the returned store must
    // be gone before prefs is replaced.
    std::unique_ptr<AdvancedAudioSettingsStore> makeStore()
    {
        auto store = std::make_unique<AdvancedAudioSettingsStore>(*prefs);
        store->onConfigurationChanged = [this](const AudioDSPConfiguration& c) {
            published.append(c);
        };
        store->onOutputPolicyChanged = [this] { ++policyChanges; };
        return store;
    }

    // Reopens the preferences from disk, as a new run would.
    void reopenPreferences()
    {
        // A failed assertion here returns from this helper only; the calling test carries on with
        // the old preferences object.
        ASSERT_TRUE(prefs->flush().ok());
        // The old object is destroyed before the new one opens the same path, so the two never
        // hold the file together.
        prefs.reset();
        prefs = std::make_unique<VeskPreferences>(m_path);
    }

    QString m_path;
    // As a fixture member this outlives the store each test keeps as a local variable.
    std::unique_ptr<VeskPreferences> prefs;
    QList<AudioDSPConfiguration> published;
    int policyChanges = 0;
};

} // namespace

TEST_F(AdvancedAudioSettingsStoreTest, StartsWithDefaultsAndWritesNothing)
{
    auto store = makeStore();
    EXPECT_EQ(store->dspConfiguration(), AudioDSPConfiguration::defaultConfiguration());
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::flat);
    EXPECT_EQ(store->interfaceScale(), 1.0);
    EXPECT_FALSE(store->exclusiveModeEnabled());
    // Constructing a store over an empty file must not save the defaults, so the keys stay absent.
    for (const char* name : kDebouncedKeys)
        EXPECT_FALSE(prefs->contains(key(name))) << name;
}

TEST_F(AdvancedAudioSettingsStoreTest, SettingsSurviveANewStoreOverTheSameFile)
{
    {
        // The inner scope destroys this store before the preferences underneath it are reopened.
        auto store = makeStore();
        store->setEqualizerEnabled(true);
        store->applyPreset(VeskEqualizerPreset::jazz);
        // This has to follow applyPreset, which would overwrite the band. The edit also turns the
        // preset from jazz into custom, which is the name stored below.
        store->setEqualizerBandGain(4, 7.5f);
        store->setCrossfeedEnabled(true);
        store->setCrossfeedAmount(0.6f);
        store->setCrossfeedCutoffHz(900.0f);
        store->setDitherEnabled(true);
        store->setDitherTargetBitDepth(16);
        store->setNoiseShaping(0.5f);
        store->setChannelMixerEnabled(true);
        // The input comes first and the output slot second, so slot 0 now reads input 3. The mute,
        // solo and polarity setters likewise take the value before the channel.
        store->setChannelInput(3, 0);
        store->setChannelGain(1, -6.0f);
        store->setChannelMute(true, 5);
        store->setChannelSolo(true, 2);
        store->setChannelPolarityInverted(true, 7);
        store->setExclusiveModeEnabled(true);
        store->setSampleRateMatchingEnabled(true);
        store->setInterfaceScale(1.25);
        // Without the flush the sound settings would still be waiting for their delayed write when
        // the file is checked.
        store->flushPersistence();
    }
    // Stored under their keys with their types.
    EXPECT_EQ(prefs->boolValue(key("eq-enabled")), true);
    EXPECT_EQ(prefs->stringValue(key("eq-preset")), QStringLiteral("custom"));
    EXPECT_EQ(prefs->doubleValue(key("eq-preamp")), 0.0);
    ASSERT_TRUE(prefs->arrayValue(key("eq-gains")).has_value());
    EXPECT_EQ(prefs->arrayValue(key("eq-gains"))->size(), 31);
    EXPECT_EQ(prefs->arrayValue(key("eq-gains"))->at(4).toDouble(), 7.5);
    EXPECT_EQ(prefs->integerValue(key("dither-bit-depth")), 16);
    // 0.6f widened to double is not exactly 0.6, hence the tolerance. Values such as 7.5 and 1.25
    // are exact in binary and can be compared directly.
    EXPECT_NEAR(*prefs->doubleValue(key("crossfeed-amount")), 0.6, 1e-6);
    EXPECT_EQ(prefs->arrayValue(key("channel-input-map"))->at(0).toLongLong(), 3);
    EXPECT_EQ(prefs->arrayValue(key("channel-mutes"))->at(5), QVariant(true));
    EXPECT_EQ(prefs->boolValue(key("exclusive-mode")), true);
    EXPECT_EQ(prefs->boolValue(key("sample-rate-matching")), true);
    EXPECT_EQ(prefs->doubleValue(QStringLiteral("com.quenmar.audio.interface-scale")), 1.25);

    reopenPreferences();
    // Drops the configurations the first store published, so the final check sees only what
    // loading causes.
    published.clear();
    auto store = makeStore();
    EXPECT_TRUE(store->equalizerEnabled());
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::custom);
    EXPECT_EQ(store->equalizerBandGainsDB()[4], 7.5f);
    // Band 0 was not edited, so it still carries the jazz curve although the preset is now custom.
    EXPECT_EQ(store->equalizerBandGainsDB()[0], bandGainsDB(VeskEqualizerPreset::jazz)[0]);
    EXPECT_EQ(store->crossfeedAmount(), 0.6f);
    EXPECT_EQ(store->crossfeedCutoffHz(), 900.0f);
    EXPECT_EQ(store->ditherTargetBitDepth(), 16);
    EXPECT_EQ(store->noiseShaping(), 0.5f);
    EXPECT_EQ(store->channelInputMap(), (QList<qint64> {3, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(store->channelGainsDB()[1], -6.0f);
    EXPECT_TRUE(store->channelMutes()[5]);
    EXPECT_TRUE(store->channelSolos()[2]);
    EXPECT_TRUE(store->channelPolarityInverted()[7]);
    EXPECT_TRUE(store->exclusiveModeEnabled());
    EXPECT_TRUE(store->sampleRateMatchingEnabled());
    EXPECT_EQ(store->interfaceScale(), 1.25);
    EXPECT_TRUE(published.isEmpty()) << "a clean load publishes nothing";
}

TEST_F(AdvancedAudioSettingsStoreTest, OutOfRangeWritesArePublishedNormalized)
{
    auto store = makeStore();
    int gainsChanged = 0;
    QObject::connect(store.get(), &AdvancedAudioSettingsStore::equalizerBandGainsDBChanged,
        [&] { ++gainsChanged; });
    QList<float> gains(31, 0.0f);
    gains[0] = 25.0f;
    store->setEqualizerBandGainsDB(gains);
    // The property signal fires for the raw value and again for the corrected one, but the
    // configuration callback runs once, with 18 already in place. Audio code listening to the
    // callback does not see 25.
    EXPECT_EQ(gainsChanged, 2) << "published as 25, then as 18";
    EXPECT_EQ(store->equalizerBandGainsDB()[0], 18.0f);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.last().equalizerBandGainsDB[0], 18.0f);

    store->setDitherTargetBitDepth(20);
    // Depths above 16 become 24, so 20 goes up rather than to the nearer-looking 16.
    EXPECT_EQ(store->ditherTargetBitDepth(), 24);
    EXPECT_EQ(published.last().ditherTargetBitDepth, 24);
    store->setCrossfeedAmount(std::numeric_limits<float>::quiet_NaN());
    // NaN has no nearest bound to clamp to, so the default amount is used.
    EXPECT_EQ(store->crossfeedAmount(), 0.25f);

    // Element setters: out-of-range indices ignored, values clamped.
    const int before = published.size();
    // Valid bands are 0 to 30 and valid channels 0 to 7. These four calls sit just outside and
    // must not publish either.
    store->setEqualizerBandGain(31, 3.0f);
    store->setEqualizerBandGain(-1, 3.0f);
    store->setChannelGain(8, 3.0f);
    store->setChannelMute(true, -1);
    EXPECT_EQ(published.size(), before);
    store->setEqualizerBandGain(2, std::numeric_limits<float>::infinity());
    // Infinity gives 0, not the upper limit of 18; only finite values such as 40 are clamped.
    EXPECT_EQ(store->equalizerBandGainsDB()[2], 0.0f);
    store->setEqualizerBandGain(2, 40.0f);
    EXPECT_EQ(store->equalizerBandGainsDB()[2], 18.0f);
    store->setChannelInput(12, 4);
    // The source index is clamped to the last channel, 12 becoming 7, whereas a bad output slot
    // would be ignored.
    EXPECT_EQ(store->channelInputMap()[4], 7);
    store->setChannelGain(3, -90.0f);
    EXPECT_EQ(store->channelGainsDB()[3], -24.0f);

    // Interface scale: clamped and written at once.
    store->setInterfaceScale(3.0);
    EXPECT_EQ(store->interfaceScale(), 2.0);
    EXPECT_EQ(prefs->doubleValue(QStringLiteral("com.quenmar.audio.interface-scale")), 2.0);
    store->setInterfaceScale(std::numeric_limits<double>::quiet_NaN());
    // NaN falls back to 1.0 instead of keeping the previous 2.0.
    EXPECT_EQ(store->interfaceScale(), 1.0);
    EXPECT_EQ(prefs->doubleValue(QStringLiteral("com.quenmar.audio.interface-scale")), 1.0);
}

TEST_F(AdvancedAudioSettingsStoreTest, PresetsSetPreampAndGainsAndEditsMakeThemCustom)
{
    auto store = makeStore();
    store->applyPreset(VeskEqualizerPreset::rock);
    // Preset, preamp and all 31 gains change together, yet listeners get a single configuration.
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(store->equalizerPreampDB(), -3.0f);
    EXPECT_EQ(store->equalizerBandGainsDB(), bandGainsDB(VeskEqualizerPreset::rock));
    EXPECT_FALSE(store->equalizerEnabled()) << "a preset leaves the on/off switch alone";

    store->setEqualizerPreset(VeskEqualizerPreset::custom);
    EXPECT_EQ(published.size(), 2);
    // Choosing custom keeps the current gains. The custom preset's own curve is all zeros, so
    // loading it would wipe the user's sound.
    EXPECT_EQ(store->equalizerBandGainsDB(), bandGainsDB(VeskEqualizerPreset::rock));

    store->setEqualizerPreset(VeskEqualizerPreset::jazz);
    const float jazz5 = store->equalizerBandGainsDB()[5];
    store->setEqualizerBandGain(5, jazz5 + 1.0f);
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::custom);
    store->setEqualizerBandGain(5, jazz5);
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::custom) << "editing back stays custom";

    store->applyPreset(VeskEqualizerPreset::rock);
    // A preamp within a small tolerance of the preset's value still counts as the preset: 0.0005
    // dB away stays rock, 0.002 dB away becomes custom.
    store->setEqualizerPreampDB(-3.0f + 0.0005f);
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::rock);
    store->setEqualizerPreampDB(-3.0f + 0.002f);
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::custom);

    store->applyPreset(VeskEqualizerPreset::flat);
    EXPECT_EQ(store->equalizerPreampDB(), 0.0f);
    EXPECT_EQ(store->equalizerBandGainsDB(), QList<float>(31, 0.0f));
}

TEST_F(AdvancedAudioSettingsStoreTest, ChannelLayoutsPublishOnceAndOnlyWhenTheyChange)
{
    auto store = makeStore();
    store->swapFrontChannels();
    // The second call does not swap back. It sets the same layout again, finds nothing changed and
    // publishes nothing.
    store->swapFrontChannels();
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(store->channelInputMap(), (QList<qint64> {1, 0, 2, 3, 4, 5, 6, 7}));
    store->muteAllButFrontPair();
    EXPECT_EQ(published.size(), 2);
    // Muting the rear channels also restores the straight input map, undoing the swap, and both
    // changes arrive in one publication.
    EXPECT_EQ(store->channelInputMap(), (QList<qint64> {0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(store->channelMutes(), (QList<bool> {false, false, true, true, true, true, true, true}));
}

TEST_F(AdvancedAudioSettingsStoreTest, OutputPolicySwitchesWriteAtOnceWithoutPublishing)
{
    auto store = makeStore();
    store->setExclusiveModeEnabled(true);
    EXPECT_EQ(prefs->boolValue(key("exclusive-mode")), true);
    EXPECT_EQ(policyChanges, 1);
    EXPECT_TRUE(published.isEmpty());
    // Setting the value it already has must not trigger the policy callback again.
    store->setExclusiveModeEnabled(true);
    EXPECT_EQ(policyChanges, 1);
    store->setSampleRateMatchingEnabled(true);
    EXPECT_EQ(policyChanges, 2);
    EXPECT_FALSE(prefs->contains(key("eq-enabled"))) << "the debounced keys wait";
}

TEST_F(AdvancedAudioSettingsStoreTest, BurstsOfEditsAreWrittenOnceAfterTheLast)
{
    auto store = makeStore();
    QStringList written;
    QObject::connect(prefs.get(), &VeskPreferences::valueChanged,
        [&](const QString& changed) { written.append(changed); });
    // The last pass sets 0.05 * 10 = 0.5, the only amount that should reach the file.
    for (int i = 1; i <= 10; ++i)
        store->setCrossfeedAmount(0.05f * i);
    EXPECT_TRUE(written.isEmpty()) << "nothing is written synchronously";
    ASSERT_TRUE(test::waitUntil([&] { return prefs->contains(key("crossfeed-amount")); }));
    EXPECT_EQ(written.count(key("crossfeed-amount")), 1);
    EXPECT_NEAR(*prefs->doubleValue(key("crossfeed-amount")), 0.5, 1e-6);
    // One delayed write saves the whole group, so keys that were not edited appear too.
    for (const char* name : kDebouncedKeys)
        EXPECT_TRUE(prefs->contains(key(name))) << name;

    // A flush writes at once and the write it cancels never runs.
    store->setNoiseShaping(0.3f);
    store->flushPersistence();
    EXPECT_NEAR(*prefs->doubleValue(key("noise-shaping")), 0.3, 1e-6);
    // A leftover delayed write would save the whole group and replace this marker with the store's
    // real preset name.
    prefs->setString(key("eq-preset"), QStringLiteral("sentinel"));
    // The condition is never true, so this simply lets 600 ms pass. The check means something only
    // while that is longer than the store's write delay.
    test::waitUntil([] { return false; }, 600ms);
    EXPECT_EQ(prefs->stringValue(key("eq-preset")), QStringLiteral("sentinel"));
}

TEST_F(AdvancedAudioSettingsStoreTest, LoadingNormalizesBadStoredValuesAndWritesThemBack)
{
    // Preset names are matched case-sensitively, so this one is unknown and loads as flat.
    prefs->setString(key("eq-preset"), QStringLiteral("Rock"));
    // One entry that is not a number discards the whole array; the result is 31 zeros, not 1, 0, 2
    // and padding.
    prefs->setArray(key("eq-gains"), {1.0, QStringLiteral("loud"), 2.0});
    prefs->setDouble(key("crossfeed-amount"), 5.0);
    prefs->setInteger(key("dither-bit-depth"), 20);
    // Short arrays are repaired, not discarded: 9 clamps to 7, -2 clamps to 0, and slots 2 to 7
    // get their own index.
    prefs->setArray(key("channel-input-map"), {QVariant(qint64(9)), QVariant(qint64(-2))});
    prefs->setArray(key("channel-mutes"), {true});
    prefs->setString(key("exclusive-mode"), QStringLiteral("true"));
    prefs->setDouble(QStringLiteral("com.quenmar.audio.interface-scale"), 0.5);
    // Puts the bad values on disk and reads them back before any store exists, so the store meets
    // them as loaded data.
    reopenPreferences();

    auto store = makeStore();
    EXPECT_EQ(store->equalizerPreset(), VeskEqualizerPreset::flat);
    EXPECT_EQ(store->equalizerBandGainsDB(), QList<float>(31, 0.0f));
    EXPECT_EQ(store->crossfeedAmount(), 1.0f);
    EXPECT_EQ(store->ditherTargetBitDepth(), 24);
    EXPECT_EQ(store->channelInputMap(), (QList<qint64> {7, 0, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(store->channelMutes(), (QList<bool> {true, false, false, false, false, false, false, false}));
    EXPECT_FALSE(store->exclusiveModeEnabled()) << "a string is not a bool";
    EXPECT_EQ(store->interfaceScale(), 0.75);
    // Written back at once, not after the debounce.
    EXPECT_EQ(prefs->doubleValue(key("crossfeed-amount")), 1.0);
    // No flush or wait comes before these reads, so a repair left to the delayed write would fail
    // here.
    EXPECT_EQ(prefs->integerValue(key("dither-bit-depth")), 24);
    EXPECT_EQ(prefs->arrayValue(key("eq-gains"))->size(), 31);
    EXPECT_EQ(prefs->stringValue(key("eq-preset")), QStringLiteral("flat"));
    EXPECT_EQ(prefs->doubleValue(QStringLiteral("com.quenmar.audio.interface-scale")), 0.75);
}
