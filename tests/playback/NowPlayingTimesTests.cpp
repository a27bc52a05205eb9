/*
 * Checks the arithmetic that turns a position in a file into the elapsed time and length of the
 * track being played, which may be only a segment of that file, and the rule for when the elapsed
 * time is sent again. Both tests feed tables of cases to free functions and compare the results. A
 * case carries nothing over to the next, so rows can be added or reordered.
 */
#include "playback/NowPlayingTimes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(NowPlayingTimes, SegmentRelativeTimes)
{
    struct Case {
        const char* name;
        double time;
        double duration;
        std::optional<double> start;
        std::optional<double> end;
        double elapsed;
        double length;
    };
    // Elapsed is time minus start, held between 0 and the length: 310 − 120 = 190 becomes 180.
    // Without a usable end the file's duration closes the segment, 400 − 120 = 280. An unknown
    // duration gives length 0 but does not cap elapsed, so 5 stays 5.
    const Case cases[] = {
        {"inside a segment", 150, 400, 120.0, 300.0, 30, 180},
        {"past its end", 310, 400, 120.0, 300.0, 180, 180},
        {"before its start", 100, 400, 120.0, 300.0, 0, 180},
        {"last segment ends with the file", 350, 400, 120.0, std::nullopt, 230, 280},
        {"ordinary file", 12.5, 60, std::nullopt, std::nullopt, 12.5, 60},
        {"past an ordinary file's end", 61, 60, std::nullopt, std::nullopt, 60, 60},
        {"unknown duration", 5, std::nan(""), std::nullopt, std::nullopt, 5, 0},
        {"non-finite time", kInfinity, 60, std::nullopt, std::nullopt, 0, 60},
        {"negative start counts as 0", 10, 60, -4.0, std::nullopt, 10, 60},
        {"end before start ignored", 150, 400, 120.0, 100.0, 30, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NowPlayingTimes times = segmentRelativeTimes(c.time, c.duration, c.start, c.end);
        EXPECT_DOUBLE_EQ(times.elapsedSeconds, c.elapsed);
        EXPECT_DOUBLE_EQ(times.lengthSeconds, c.length);
    }
}

TEST(NowPlayingTimes, ElapsedIsResentEveryFifteenSecondsWhilePlayingAndEverySecondOtherwise)
{
    struct Case {
        bool playing;
        std::optional<int64_t> last;
        int64_t now;
        bool resend;
    };
    // The distance from the last sent second counts in either direction: from 100, 114 is too near
    // while playing, and 115 and 85 are both 15 away.
    const Case cases[] = {
        {true, 100, 114, false},
        {true, 100, 115, true},
        {true, 100, 85, true},   // a jump back of 15 s
        {true, std::nullopt, 3, true},
        {false, 100, 100, false},
        {false, 100, 101, true},
        {false, std::nullopt, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldResendNowPlayingElapsed(c.playing, c.last, c.now), c.resend)
            << c.playing << " " << c.last.value_or(-1) << " " << c.now;
    }
    EXPECT_EQ(nowPlayingWholeSeconds(14.99), 14);
    // 1e30 does not fit an int64_t, and converting it directly would be undefined behaviour, so
    // the result is capped at 2^62.
    EXPECT_EQ(nowPlayingWholeSeconds(1e30), int64_t(1) << 62);
}

} // namespace
