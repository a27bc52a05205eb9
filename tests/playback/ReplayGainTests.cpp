/*
 * Checks how a list of metadata items becomes one linear volume factor. Each case builds its items
 * with the helpers, passes them to replayGainFactor() and compares the optional result. The order
 * of the items decides and not the kind of gain, unusable values are passed over, and the factor
 * is kept between 0.25 and 2.5.
 */
#include "playback/ReplayGain.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

namespace {

// The value is optional so that a tag without a value can be told from one with an empty string.
VeskMetadataItem tag(const char* key, std::optional<QString> value)
{
    VeskMetadataItem item;
    item.key = QString::fromUtf8(key);
    item.stringValue = std::move(value);
    return item;
}

// Sets the identifier and leaves the key alone, so the gain can be found only through the
// identifier.
VeskMetadataItem identifiedTag(const char* identifier, const char* value)
{
    VeskMetadataItem item;
    item.identifier = QString::fromUtf8(identifier);
    item.stringValue = QString::fromUtf8(value);
    return item;
}

TEST(ReplayGain, FirstParsableTrackOrAlbumGainWinsAndIsClamped)
{
    struct Case {
        const char* name;
        QList<VeskMetadataItem> items;
        std::optional<float> expected;
    };
    // A gain of x dB gives 10^(x/20). -12.5 dB would be about 0.237 and is raised to 0.25; +9 dB
    // would be about 2.818 and is lowered to 2.5. In the second case the album gain wins by coming
    // first.
    const Case cases[] = {
        {"track gain", {tag("REPLAYGAIN_TRACK_GAIN", QStringLiteral("-6 dB"))}, float(std::pow(10.0, -6.0 / 20))},
        {"album gain first", {tag("replaygain_album_gain", QStringLiteral("+2 dB")),
             tag("replaygain_track_gain", QStringLiteral("-6 dB"))}, float(std::pow(10.0, 2.0 / 20))},
        {"below the range", {tag("replaygain_track_gain", QStringLiteral("-12.5 dB"))}, 0.25f},
        {"above the range", {tag("replaygain_track_gain", QStringLiteral("+9 dB"))}, 2.5f},
        {"empty value skipped", {tag("replaygain_track_gain", QStringLiteral("")),
             tag("replaygain_album_gain", QStringLiteral("-3 dB"))}, float(std::pow(10.0, -3.0 / 20))},
        {"no value skipped", {tag("replaygain_track_gain", std::nullopt),
             tag("replaygain_album_gain", QStringLiteral("-3 dB"))}, float(std::pow(10.0, -3.0 / 20))},
        {"peaks are no gain", {tag("replaygain_track_peak", QStringLiteral("0.9"))}, std::nullopt},
        {"named by identifier", {identifiedTag("flac/REPLAYGAIN_TRACK_GAIN", "-1 dB")}, float(std::pow(10.0, -1.0 / 20))},
        // A value that is not wholly a number counts as none, even with a
        // number at its start.
        {"exponent skipped", {tag("replaygain_track_gain", QStringLiteral("1e999")),
             tag("replaygain_album_gain", QStringLiteral("-3 dB"))}, float(std::pow(10.0, -3.0 / 20))},
        {"trailing text skipped", {tag("replaygain_track_gain", QStringLiteral("+4 dB (loud)"))}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto factor = replayGainFactor(c.items);
        // Asserted before either optional is read. No usable tag has to give no value, which is
        // not the same as a factor of 1.
        ASSERT_EQ(factor.has_value(), c.expected.has_value());
        if (factor) {
            EXPECT_FLOAT_EQ(*factor, *c.expected);
        }
    }
}

} // namespace
