/*
 * Pins down how a stereo level meter turns RMS and peak samples into decibels, a 0 to 1 bar
 * position, a held peak and a clip light. Each update passes left and right RMS, left and right
 * peak, the step since the last poll and the current time. The step drives the smoothing and the
 * sinking peak, while the time decides when holds end. The meter carries state between updates, so
 * the order of calls within a test matters.
 */
#include "playback/tap/AudioMeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {
constexpr double kPoll = 1.0 / 30.0;
constexpr float kFullScaleSineRMS = 0.70710678f;
} // namespace

TEST(AudioMeterBallistics, SilenceReadsTheBottomOfTheScale)
{
    AudioMeterBallistics meter;
    for (float rms : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        const StereoMeterReading r = meter.update(rms, rms, 0, 0, kPoll, 1.0);
        EXPECT_EQ(r.leftDecibels, -40.0f) << rms;
        EXPECT_EQ(r.leftLevel, 0.0f) << rms;
        EXPECT_EQ(r.leftPeak, 0.0f) << rms;
        EXPECT_FALSE(r.leftClipping);
    }
    // The sine offset applies to real signals: -43.01 dB RMS reads the floor,
    // -20 dB RMS reads -17 dB.
    EXPECT_EQ(meter.update(0.00707f, 0.1f, 0, 0, kPoll, 2.0).leftDecibels, -40.0f);
    // `reading` keeps the result of the last update, so the right channel can be checked without
    // another step: -20 + 3.0103 = -16.9897 dB.
    EXPECT_NEAR(meter.reading.rightDecibels, -16.9897f, 1e-3);
}

TEST(AudioMeterBallistics, LevelRisesWithTenthAndFallsWithThreeTenthsSecondConstant)
{
    AudioMeterBallistics meter;
    double t = 0;
    // A full-scale sine reads 0 dB; one poll covers 1 - e^(-1/3) of the rise.
    StereoMeterReading r = meter.update(kFullScaleSineRMS, kFullScaleSineRMS, 1, 1, kPoll, t);
    EXPECT_NEAR(r.leftDecibels, 0.0f, 1e-4);
    EXPECT_NEAR(r.leftLevel, 1 - std::exp(-1.0 / 3.0), 1e-5);
    // Two more polls make three, 0.1 s in all, so the bar has covered 1 - e^(-1), about 0.632 of
    // the scale.
    for (int i = 0; i < 2; ++i)
        r = meter.update(kFullScaleSineRMS, kFullScaleSineRMS, 1, 1, kPoll, t += kPoll);
    EXPECT_NEAR(r.leftLevel, 1 - std::exp(-1.0), 1e-5) << "0.1 s of attack";
    for (int i = 0; i < 60; ++i)
        r = meter.update(kFullScaleSineRMS, kFullScaleSineRMS, 1, 1, kPoll, t += kPoll);
    EXPECT_NEAR(r.leftLevel, 1.0f, 1e-4);
    // Release to silence: e^(-1) of the way left after 0.3 s.
    for (int i = 0; i < 9; ++i)
        r = meter.update(0, 0, 0, 0, kPoll, t += kPoll);
    EXPECT_NEAR(r.leftLevel, std::exp(-1.0), 1e-4);
}

TEST(AudioMeterBallistics, TimeStepIsClamped)
{
    struct Case {
        double deltaTime;
        double effective;
    };
    // Zero, negative and non-finite steps all count as 1/240 s, and long ones are cut to 0.25 s: a
    // step of 2 gives 1 - e^(-2.5), about 0.918.
    const Case cases[] = {{0, 1.0 / 240}, {-1, 1.0 / 240},
        {std::numeric_limits<double>::quiet_NaN(), 1.0 / 240},
        {std::numeric_limits<double>::infinity(), 1.0 / 240}, {2, 0.25}, {0.05, 0.05}};
    for (const Case& c : cases) {
        AudioMeterBallistics meter;
        const float level = meter.update(1, 1, 0, 0, c.deltaTime, 0).leftLevel;
        EXPECT_NEAR(level, 1 - std::exp(-c.effective / 0.1), 1e-5) << c.deltaTime;
    }
}

TEST(AudioMeterBallistics, PeakPositionsAndClipIndicator)
{
    struct Case {
        float peak;
        float position;
        bool clips;
    };
    // Peaks get no sine offset: 0.1 is -20 dB, halfway up the 40 dB scale. An infinite peak reads
    // as silence and does not light the clip indicator.
    const Case cases[] = {{0.01f, 0, false}, {0.1f, 0.5f, false}, {1.0f, 1, true},
        {1.5f, 1, true}, {std::numeric_limits<float>::infinity(), 0, false}};
    for (const Case& c : cases) {
        // A new meter for each case, since a held peak would carry over into the next one.
        AudioMeterBallistics meter;
        const StereoMeterReading r = meter.update(0, 0, c.peak, 0, kPoll, 10.0);
        EXPECT_NEAR(r.leftPeak, c.position, 1e-5) << c.peak;
        EXPECT_EQ(r.leftClipping, c.clips) << c.peak;
        EXPECT_FALSE(r.rightClipping);
    }
    // Lit while strictly before the clip time.
    AudioMeterBallistics meter;
    meter.update(0, 0, 1, 0, kPoll, 5.0);
    EXPECT_TRUE(meter.update(0, 0, 0, 0, kPoll, 5.999).leftClipping);
    EXPECT_FALSE(meter.update(0, 0, 0, 0, kPoll, 6.0).leftClipping);
}

TEST(AudioMeterBallistics, PeakHoldsOneSecondThenSinksToTheCurrentPeak)
{
    AudioMeterBallistics meter;
    meter.update(0, 0, 1.0f, 0, kPoll, 0.0);
    EXPECT_EQ(meter.update(0, 0, 0.1f, 0, 0.25, 0.5).leftPeak, 1.0f);
    EXPECT_EQ(meter.update(0, 0, 0.1f, 0, 0.25, 0.999).leftPeak, 1.0f);
    // From the hold time on, half the scale per second of (clamped) steps.
    EXPECT_NEAR(meter.update(0, 0, 0.1f, 0, 0.25, 1.0).leftPeak, 0.875f, 1e-6);
    // The step of 2 s is cut to 0.25 s, so the peak sinks by 0.125 and not by a whole scale.
    EXPECT_NEAR(meter.update(0, 0, 0.1f, 0, 2.0, 1.25).leftPeak, 0.75f, 1e-6);
    for (int i = 0; i < 10; ++i)
        meter.update(0, 0, 0.1f, 0, 0.25, 1.5 + i * 0.25);
    EXPECT_NEAR(meter.reading.leftPeak, 0.5f, 1e-6) << "stops at the current peak";
    // A new higher peak is held at once.
    EXPECT_NEAR(meter.update(0, 0, 0.5f, 0, kPoll, 5.0).leftPeak, 0.8495f, 1e-4); // -6.02 dB
}

TEST(StereoMeterReading, EqualityIsNumeric)
{
    StereoMeterReading a;
    StereoMeterReading b;
    EXPECT_EQ(a, b);
    b.rightClipping = true;
    EXPECT_NE(a, b);
    // NaN differs from itself, so a reading that holds one is unequal even to itself; a bytewise
    // comparison would fail here.
    a.leftLevel = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(a, a);
}
