/*
 * Checks the three functions that turn a double count of seconds into whole seconds or display
 * text, each against a table of inputs and exact results. Negative, NaN and infinite inputs count
 * as zero in each of them.
 */
#include "ui/suite/SuiteTimeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
} // namespace

TEST(SuiteTimeFormat, clampedSecondsRoundsDownAndSaturates)
{
    // 2^63 is one past kLargest, so it has to saturate before a cast; 2^53 + 1 has no double of
    // its own, so the literal already reads as 9007199254740992.
    const struct {
        double seconds;
        std::int64_t expected;
    } cases[] = {
        {59.9, 59}, {0, 0}, {-3, 0}, {0.4, 0}, {kNaN, 0}, {kInfinity, 0}, {-kInfinity, 0},
        {9223372036854775808.0, kLargest}, {1e300, kLargest}, {9007199254740993.0, 9007199254740992},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampedSeconds(c.seconds), c.expected) << c.seconds;
}

TEST(SuiteTimeFormat, minutesSecondsMillisecondsTruncateAndNeverLimitTheMinutes)
{
    // 1e19 saturates first: 9223372036854775807 s is 153722867280912930 minutes and 7 s.
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {75.5, "01:15.500"}, {3600, "60:00.000"}, {0, "00:00.000"}, {-1, "00:00.000"},
        {kNaN, "00:00.000"}, {kInfinity, "00:00.000"}, {0.0999999, "00:00.099"}, {59.9995, "00:59.999"},
        {60.0 * 100 + 1.25, "100:01.250"}, {1e19, "153722867280912930:07.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMinutesSecondsMilliseconds(c.seconds), c.expected) << c.seconds;
}

TEST(SuiteTimeFormat, operationDurationsUseThreeBands)
{
    // The unrounded value picks the band: 9.999 is below 10, keeps two decimals and so prints
    // 10.00.
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "0.00 s"}, {9.5, "9.50 s"}, {9.999, "10.00 s"}, {12.34, "12.3 s"}, {60, "1m 00s"},
        {125.7, "2m 05s"}, {3725, "62m 05s"}, {-4, "0.00 s"}, {kNaN, "0.00 s"}, {kInfinity, "0.00 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatOperationDuration(c.seconds), c.expected) << c.seconds;
}
