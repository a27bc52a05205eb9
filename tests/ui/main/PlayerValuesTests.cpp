/*
 * Checks the values behind the player's display without showing a window: time texts, minimum size
 * corrections, and the meter's angles and texts. The inputs sit at the edges, such as halves, NaN,
 * infinity and levels out of range.
 */
#include "ui/main/MainWindowMinimumSize.h"
#include "ui/main/PlaybackTime.h"
#include "ui/main/StereoLevelMeterView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

TEST(PlayerValues, PlaybackTimes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds round to the nearest and minutes never turn into hours: 3725 = 62 x 60 + 5. Negative
    // and non-finite times read as zero, while 1e300 stops at the largest signed 64-bit number of
    // seconds.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {3725, "62:05"}, {-1, "0:00"}, {inf, "0:00"},
        {std::nan(""), "0:00"}, {1e300, "153722867280912930:07"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatPlaybackTime(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(PlayerValues, MinimumSizeFixes)
{
    // Each fix changes one dimension and keeps the other. The height has to pass 470 by one device
    // pixel: 470 + 1/2 at scale 2, but 471 rather than 472 at scale 0.5.
    EXPECT_EQ(mainWindowMinimumSizeFixes(700, 400, 2), (QList<QSizeF>{{700, 470.5}, {760, 400}}));
    EXPECT_TRUE(mainWindowMinimumSizeFixes(800, 600, 1).isEmpty());
    EXPECT_EQ(mainWindowMinimumSizeFixes(800, 470.5, 0.5), (QList<QSizeF>{{800, 471}}));
}

TEST(PlayerValues, MeterAnglesReadoutsAndAccessibleValue)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The needle sweeps 136 degrees from 202, so 0.5 gives 202 + 68 = 270. Finite levels are
    // clamped to 0..1, but infinity rests at the start like NaN.
    for (const auto& [level, angle] : {std::pair{nan, 202.0}, {inf, 202.0}, {-0.5f, 202.0}, {0.5f, 270.0},
             {1.7f, 338.0}})
        EXPECT_DOUBLE_EQ(StereoLevelMeterView::needleAngle(level), angle) << level;
    // Ticks are linear in decibels from -40 to 0: (-3 + 40) / 40 x 136 + 202 = 327.8.
    EXPECT_NEAR(StereoLevelMeterView::tickAngle(-3), 327.8, 1e-9);
    EXPECT_DOUBLE_EQ(StereoLevelMeterView::tickAngle(-20), 270.0);
    EXPECT_DOUBLE_EQ(StereoLevelMeterView::tickAngle(nan), 202.0);

    EXPECT_EQ(StereoLevelMeterView::decibelReadout(-40), QStringLiteral("\u2212\u221E"));
    EXPECT_EQ(StereoLevelMeterView::decibelReadout(-39.96f), QStringLiteral("-40"));

    // The right level is left at its default, which is read out as below 40 decibels.
    StereoMeterReading reading;
    reading.leftDecibels = -12.34f;
    reading.leftClipping = true;
    reading.rightClipping = true;
    EXPECT_EQ(StereoLevelMeterView::accessibilityValue(reading),
        QStringLiteral("Left -12.3 decibels, right below 40 decibels, left clipping, right clipping"));
    reading.rightDecibels = -39.96f;
    reading.leftClipping = false;
    reading.rightClipping = false;
    EXPECT_EQ(StereoLevelMeterView::accessibilityValue(reading),
        QStringLiteral("Left -12.3 decibels, right -40.0 decibels"));

    StereoLevelMeterView view(nullptr);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Stereo audio level meter"));
}

} // namespace
} // namespace vesk
