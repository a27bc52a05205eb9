/*
 * Two tables of cases pin down which reported source rates count as usable, and how a rate is
 * matched against the ranges a device accepts.
 */
#include "playback/AudioSampleRateChoice.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

using namespace AudioSampleRateChoice;

const QUrl kFile = QUrl::fromLocalFile(QStringLiteral("/music/a.flac"));

// The bounds 8000 and 768000 are themselves usable. The stream row repeats the first row's 44100,
// so only its URL can account for the empty result.
TEST(AudioSampleRateChoice, usableSourceRate)
{
    struct Case {
        QUrl url;
        std::optional<double> reported;
        std::optional<double> expected;
    } cases[] = {
        {kFile, 44100.0, 44100.0},
        {kFile, 8000.0, 8000.0},
        {kFile, 768000.0, 768000.0},
        {kFile, 4000.0, std::nullopt},
        {kFile, 768001.0, std::nullopt},
        {kFile, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {kFile, std::numeric_limits<double>::infinity(), std::nullopt},
        {kFile, std::nullopt, std::nullopt},
        {QUrl(QStringLiteral("https://radio.example/stream")), 44100.0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usableSourceRate(c.url, c.reported), c.expected) << c.url.toString().toStdString();
}

TEST(AudioSampleRateChoice, acceptsAndNearest)
{
    // Single-rate ranges leave gaps to choose across, while the wide one tests clamping: 384000
    // comes down to 192000.
    const QList<AlsaRateRange> fixed{{44100, 44100}, {48000, 48000}, {96000, 96000}};
    const QList<AlsaRateRange> wide{{8000, 192000}};
    struct Case {
        QList<AlsaRateRange> ranges;
        // Fractional, because a rate 0.4 Hz off still counts as 44100 while one 1 Hz off is
        // refused.
        double rate;
        bool accepted;
        // Filled in for accepted rates too; empty only when there are no ranges. For 88200, 96000
        // is 7800 away and 48000 is 40200 away, so 96000 wins.
        std::optional<unsigned> nearest;
    } cases[] = {
        {fixed, 44100.4, true, 44100},
        {fixed, 44099.6, true, 44100},
        {fixed, 44101.0, false, 44100},
        {fixed, 88200.0, false, 96000},
        {fixed, 46050.0, false, 48000}, // a tie goes to the higher rate
        {fixed, 8000.0, false, 44100},
        {wide, 96000.0, true, 96000},
        {wide, 384000.0, false, 192000},
        {{}, 44100.0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accepts(c.ranges, c.rate), c.accepted) << c.rate;
        EXPECT_EQ(nearestAccepted(c.ranges, c.rate), c.nearest) << c.rate;
    }
}

} // namespace
} // namespace vesk
