/*
 * Checks number-to-text functions against exact strings: band labels and their help texts,
 * decibels, percentages, hertz and scales. One test walks the band table in step with a list of
 * labels, the other compares a table of results with the texts they must give. Many cases sit
 * where rounding and truncation part ways.
 */
#include "ui/audio/AudioReadouts.h"

#include "playback/AudioDSPConfiguration.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

using namespace vesk;

// Every band of the grid, with printf's rounding of the halves: 31.5 Hz
// reads 32, 1250 Hz 1.2k, 3150 Hz 3.1k.
TEST(AudioReadouts, BandLabelsAndHelpTextsOfTheWholeGrid)
{
    const QStringList expected = QStringLiteral(
        "20 25 32 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1k 1.2k 1.6k 2k 2.5k 3.1k 4k 5k 6.3k "
        "8k 10k 12.5k 16k 20k").split(QLatin1Char(' '));
    // Stops the test when the counts differ, since the loop indexes the list by band and would run
    // past the end of a shorter one.
    ASSERT_EQ(expected.size(), kEqualizerBandCount);
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        const double hz = kEqualizerBandCentresHz[band];
        EXPECT_EQ(equalizerBandLabel(hz), expected[band]) << hz;
        EXPECT_EQ(equalizerBandHelp(hz), expected[band] + QStringLiteral(" Hz")) << hz;
    }
}

TEST(AudioReadouts, ValueTexts)
{
    struct Case {
        QString actual;
        const char* expected;
    };
    // A NaN must read 0%; C++ leaves its conversion to an integer undefined.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Slider percentages and hertz are cut off (2199.9 reads 2199), while scale percentages are
    // rounded (0.755 reads 76%).
    const Case cases[] = {
        {signedDecibels(-18), "-18.0"},
        {signedDecibels(-3.25), "-3.2"},
        {signedDecibels(0), "+0.0"},
        {signedDecibels(12), "+12.0"},
        {signedDecibels(-3.5), "-3.5"},
        {decibelsText(-24), "-24.0 dB"},
        {decibelsText(12), "+12.0 dB"},
        {decibelsText(0.5), "+0.5 dB"},
        // Truncated in 32-bit float: the slider's top 0.95 reads 95, 0.999 reads 99.
        {percentText(0.25f), "25%"},
        {percentText(0.95f), "95%"},
        {percentText(0.999f), "99%"},
        {percentText(0.57f), "57%"},
        {percentText(0.0f), "0%"},
        {percentText(nan), "0%"},
        {hertzText(700.0f), "700 Hz"},
        {hertzText(2199.9f), "2199 Hz"},
        {scalePercentText(1.0), "100%"},
        {scalePercentText(1.5), "150%"},
        {scalePercentText(0.755), "76%"},
        {scalePresetTitle(0.75), "75%"},
        {scalePresetTitle(1.25), "125%"},
        {scalePresetTitle(2.0), "200%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, QString::fromLatin1(c.expected));
}
