/*
 * Pins down how a DSP configuration is normalized and compared, and how equalizer presets are
 * named and turned into band gains. Normalization returns a corrected copy: finite values are
 * clamped, non-finite ones replaced by defaults, and arrays rebuilt to 31 bands or 8 channels. The
 * preset tests cover the text form used for storage and the spreading of a short octave curve over
 * the 31 bands.
 */
#include "playback/AudioDSPConfiguration.h"
#include "playback/VeskEqualizerPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST(AudioDSPConfiguration, NormalizesScalarsIntoTheirRanges)
{
    struct Case {
        float preamp, amount, cutoff, shaping;
        float wantPreamp, wantAmount, wantCutoff, wantShaping;
    };
    // The rows give these ranges: preamp -24 to 12, amount 0 to 1, cutoff 120 to 2200, shaping 0
    // to 0.95. Non-finite input takes the default, so an infinite cutoff becomes 700, not 2200.
    // The last row is already valid and must pass unchanged.
    const Case cases[] = {
        {20, kNaN, kInf, 1.0f, 12, 0.25f, 700, 0.95f},
        {-30, -1, 50, -0.5f, -24, 0, 120, 0},
        {kNaN, 2, 5000, kNaN, 0, 1, 2200, 0},
        {-3, 0.5f, 900, 0.5f, -3, 0.5f, 900, 0.5f},
    };
    for (const Case& c : cases) {
        AudioDSPConfiguration config;
        config.equalizerPreampDB = c.preamp;
        config.crossfeedAmount = c.amount;
        config.crossfeedCutoffHz = c.cutoff;
        config.noiseShaping = c.shaping;
        const AudioDSPConfiguration n = config.normalized();
        EXPECT_EQ(n.equalizerPreampDB, c.wantPreamp);
        EXPECT_EQ(n.crossfeedAmount, c.wantAmount);
        EXPECT_EQ(n.crossfeedCutoffHz, c.wantCutoff);
        EXPECT_EQ(n.noiseShaping, c.wantShaping);
        // A second pass must change nothing. This also fails if a NaN survives, since NaN is
        // unequal to itself.
        EXPECT_EQ(n.normalized(), n);
    }
}

TEST(AudioDSPConfiguration, DitherDepthIsSixteenOrTwentyFour)
{
    // Anything above 16 becomes 24, even 17 and 32; 16 and everything tested below it, negatives
    // included, become 16.
    for (qint64 depth : {17, 20, 24, 32})
        EXPECT_EQ(normalizedDitherBitDepth(depth), 24) << depth;
    for (qint64 depth : {16, 8, 0, -5})
        EXPECT_EQ(normalizedDitherBitDepth(depth), 16) << depth;
}

TEST(AudioDSPConfiguration, RebuildsArraysToTheirFixedCounts)
{
    AudioDSPConfiguration config;
    config.channelInputMap = {5};
    // Missing slots take their own index, so the channels not mentioned still pass straight
    // through.
    EXPECT_EQ(config.normalized().channelInputMap, (QList<qint64> {5, 1, 2, 3, 4, 5, 6, 7}));
    config.channelInputMap = {-1, 9};
    // Bad entries are clamped rather than reset to their own index, so slot 1 becomes 7, not 1.
    EXPECT_EQ(config.normalized().channelInputMap, (QList<qint64> {0, 7, 2, 3, 4, 5, 6, 7}));
    config.channelInputMap = {};
    EXPECT_EQ(config.normalized().channelInputMap, (QList<qint64> {0, 1, 2, 3, 4, 5, 6, 7}));

    QList<float> forty(40, 1.0f);
    // Index 35 lies past the 31 bands, so this value must vanish with the cut tail.
    forty[35] = 5.0f;
    config.equalizerBandGainsDB = forty;
    EXPECT_EQ(config.normalized().equalizerBandGainsDB, QList<float>(31, 1.0f));
    // NaN becomes 0, 25 becomes 18 and -30 becomes -18; the other 28 bands are filled with 0.
    config.equalizerBandGainsDB = {kNaN, 25, -30};
    QList<float> expected(31, 0.0f);
    expected[1] = 18;
    expected[2] = -18;
    EXPECT_EQ(config.normalized().equalizerBandGainsDB, expected);

    config.channelGainsDB = {kInf, 20, -30};
    // Channel gains have their own range, -24 to 12, and infinity becomes 0 instead of the
    // maximum.
    EXPECT_EQ(config.normalized().channelGainsDB, (QList<float> {0, 12, -24, 0, 0, 0, 0, 0}));
    config.channelMutes = {true};
    config.channelSolos = QList<bool>(12, true);
    EXPECT_EQ(config.normalized().channelMutes,
        (QList<bool> {true, false, false, false, false, false, false, false}));
    EXPECT_EQ(config.normalized().channelSolos, QList<bool>(8, true));
}

TEST(AudioDSPConfiguration, EqualityIsNumeric)
{
    EXPECT_EQ(AudioDSPConfiguration {}, AudioDSPConfiguration::defaultConfiguration());
    AudioDSPConfiguration a;
    // Negative zero equals zero numerically, though a bytewise comparison would tell them apart.
    a.equalizerPreampDB = -0.0f;
    EXPECT_EQ(a, AudioDSPConfiguration {});
    AudioDSPConfiguration withNaN;
    withNaN.equalizerBandGainsDB[4] = kNaN;
    // QList's own equality treats lists sharing storage as equal without looking inside, so a NaN
    // is noticed only if the elements are compared one by one.
    EXPECT_NE(withNaN, withNaN);
    AudioDSPConfiguration scalarNaN;
    scalarNaN.crossfeedAmount = kNaN;
    EXPECT_NE(scalarNaN, scalarNaN);
    EXPECT_EQ(withNaN.normalized(), withNaN.normalized());
    AudioDSPConfiguration other;
    other.channelSolos[7] = true;
    EXPECT_NE(other, AudioDSPConfiguration {});
}

TEST(VeskEqualizerPreset, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(allEqualizerPresets().size(), 23);
    EXPECT_EQ(allEqualizerPresets().front(), VeskEqualizerPreset::flat);
    EXPECT_EQ(allEqualizerPresets().back(), VeskEqualizerPreset::custom);
    // Each name must convert back to its own preset, because stored settings rely on that round
    // trip.
    for (VeskEqualizerPreset p : allEqualizerPresets())
        EXPECT_EQ(equalizerPresetFromRawValue(rawValue(p)), p);
    EXPECT_EQ(rawValue(VeskEqualizerPreset::rhythmAndBlues), QStringLiteral("rhythmAndBlues"));
    EXPECT_EQ(title(VeskEqualizerPreset::rhythmAndBlues), QStringLiteral("R&B"));
    EXPECT_EQ(title(VeskEqualizerPreset::hipHop), QStringLiteral("Hip-Hop"));
    EXPECT_EQ(equalizerPresetFromRawValue(QStringLiteral("rock")), VeskEqualizerPreset::rock);
    for (const char* raw : {"Rock", "ROCK", ""})
        EXPECT_FALSE(equalizerPresetFromRawValue(QString::fromLatin1(raw)).has_value()) << raw;
    EXPECT_EQ(preampDB(VeskEqualizerPreset::loudness), -5.0f);
}

TEST(VeskEqualizerPreset, SpreadsTheOctaveCurveOverTheBands)
{
    // Expected gains rounded to four decimals, hence the tolerance below. Between bands 8 and 11
    // the curve falls from -1 to -2 through -1.3561 and -1.6781, and from band 23 up it holds at
    // 5.
    const float rock[31] = {5, 5, 4.977f, 4.2877f, 3.6439f, 2.954f, 1.5754f, 0.2877f, -1,
        -1.3561f, -1.6781f, -2, -1.6666f, -1.3219f, -1, 0.0003f, 1.0342f, 2, 2.6439f, 3.3561f, 4,
        4.3219f, 4.6554f, 5, 5, 5, 5, 5, 5, 5, 5};
    const QList<float> gains = bandGainsDB(VeskEqualizerPreset::rock);
    ASSERT_EQ(gains.size(), 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_NEAR(gains[i], rock[i], 0.0001f) << "band " << i;

    const QList<float> bass = bandGainsDB(VeskEqualizerPreset::bassBooster);
    EXPECT_EQ(bass[0], 6.0f);
    EXPECT_EQ(bass[1], 6.0f);
    EXPECT_NEAR(bass[2], 5.9885f, 0.0001f);
    for (int i = 17; i < 31; ++i)
        EXPECT_EQ(bass[i], 0.0f) << i;

    // A curve one point shorter or longer than ten yields 31 zeros, not a partial or stretched
    // result.
    EXPECT_EQ(interpolateOctaveCurve(QList<float>(9, 3.0f)), QList<float>(31, 0.0f));
    EXPECT_EQ(interpolateOctaveCurve(QList<float>(11, 3.0f)), QList<float>(31, 0.0f));
    EXPECT_EQ(bandGainsDB(VeskEqualizerPreset::flat), QList<float>(31, 0.0f));
    // Custom has no curve of its own, so its zeros must not be taken for the user's gains.
    EXPECT_EQ(bandGainsDB(VeskEqualizerPreset::custom), QList<float>(31, 0.0f));
}
