/*
 * Checks the arithmetic behind the waveform view with no widget involved: samples to bars, seconds
 * to x, x to seconds and wheel movement to a new position. Results that need a duration or a width
 * are optional and empty when it is zero.
 */
#include "ui/suite/WaveformGeometry.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace WaveformGeometry;

TEST(WaveformGeometry, BarsSpanEdgeToEdgeAndClampTheirSamples)
{
    // Two samples: one bar on each edge. −0.5 draws nothing, 2 a full bar
    // from 8 below the top to 8 above the bottom.
    const std::vector<QLineF> two = bars({-0.5f, 2.0f}, 300, 100);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], QLineF(0, 50, 0, 50));
    EXPECT_EQ(two[1], QLineF(300, 8, 300, 92));
    // A single sample has no neighbour to be spaced from and sits at x 0. Around the middle at 50
    // a full bar reaches 42 each way, so 0.5 reaches 21: 29 to 71.
    const std::vector<QLineF> one = bars({0.5f}, 300, 100);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], QLineF(0, 29, 0, 71));
    EXPECT_EQ(bars({0.1f, 0.2f, 0.3f}, 300, 100)[1].x1(), 150);
    EXPECT_TRUE(bars({}, 300, 100).empty());
}

TEST(WaveformGeometry, MarkersAreNotClampedAndNeedADuration)
{
    EXPECT_EQ(markerX(30, 120, 400), 100);
    // Past the end on purpose: 150 / 120 × 400 = 500 lies outside a width of 400.
    EXPECT_EQ(markerX(150, 120, 400), 500);
    EXPECT_FALSE(markerX(30, 0, 400));
}

TEST(WaveformGeometry, ScrubPositionsClampAtTheEdges)
{
    const struct {
        double x, width, duration;
        std::optional<double> seconds;
    } cases[] = {{50, 200, 100, 25.0}, {-30, 200, 100, 0.0}, {260, 200, 100, 100.0}, {200, 200, 100, 100.0},
        {50, 200, 0, std::nullopt}, {50, 0, 100, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(scrubSeconds(c.x, c.width, c.duration), c.seconds) << c.x << " " << c.width << " " << c.duration;
}

TEST(WaveformGeometry, WheelStepsScaleWithTheTrackAndStayWithinIt)
{
    // One notch away from the user (an angle of 120) steps back.
    const double notch = wheelDelta(std::nullopt, 120);
    EXPECT_EQ(notch, -8);
    // A pixel movement, when there is one, is used instead of the angle.
    EXPECT_EQ(wheelDelta(3.0, 120), -3);
    // The rows fit a unit of duration / 10,000 kept between 0.005 s and 1 s: 300 s gives 8 × 0.03
    // = 0.24, 20 s gives 8 × 0.005 = 0.04 and 20,000 s gives 8 × 1.
    const struct {
        double progress, duration, delta;
        std::optional<double> target;
    } cases[] = {{100, 300, notch, 100 - 0.24}, {10, 20, notch, 10 - 0.04}, {1000, 20'000, notch, 992},
        {0.01, 20, notch, 0.0}, {19.99, 20, -notch, 20.0}, {5, 0, notch, std::nullopt}};
    for (const auto& c : cases) {
        const std::optional<double> target = wheelTarget(c.progress, c.duration, c.delta);
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.duration;
        if (target) {
            EXPECT_NEAR(*target, *c.target, 1e-9) << c.progress << " of " << c.duration;
        }
    }
}

} // namespace
} // namespace vesk
