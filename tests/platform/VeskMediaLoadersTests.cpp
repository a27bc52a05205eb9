/*
 * Runs the media loaders against real files which the ffmpeg tool makes for each test: a plain
 * FLAC file and a copy with tags, ReplayGain values and a cover. The tests go from an asset
 * created for a URL to the loaders that read it, covering a full load, a missing or refused file,
 * loading by key name and a cancelled task. They also fix which loaders report an error and which
 * fall back to a neutral value.
 */
#include "platform/ffmpeg/FfmpegProbe.h"
#include "platform/media/VeskMediaLoaders.h"

#include "core/VeskTaskContext.h"
#include "support/FfmpegTool.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

namespace {

constexpr int kRate = 44100;

class MediaLoadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test::makeScratchFolder(QStringLiteral("probe"));
        // The 100 extra frames make the length 88300 / 44100, about 2.0023 s, so a duration
        // rounded to whole seconds would be noticed.
        const auto sine = test::makeSine(kRate * 2 + 100, kRate);
        ASSERT_TRUE(test::encodeWithFfmpeg(sine, kRate, 2, folder + "/raw.flac", {"-c:a", "flac"}));
        // Tags, ReplayGain and a cover picture, written by ffmpeg.
        ASSERT_EQ(test::runFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-i", folder + "/raw.flac",
            "-f", "lavfi", "-i", "color=c=red:s=8x8:d=0.04", "-frames:v", "1", "-map", "0:a", "-map", "1:v", "-c:a", "copy",
            "-c:v", "png", "-disposition:v", "attached_pic", "-metadata", "title=Grüße", "-metadata", "artist=Someone",
            "-metadata", "album=An Album", "-metadata", "REPLAYGAIN_TRACK_GAIN=-6.20 dB",
            "-metadata", "REPLAYGAIN_TRACK_PEAK=0.988312", "-metadata", "REPLAYGAIN_ALBUM_GAIN=+1.5 dB",
            folder + "/tagged.flac"}),
            0);
    }

    QString folder;
};

TEST_F(MediaLoadersTest, LoadsEveryPropertyOfATaggedFile)
{
    auto asset = VeskMediaAsset::create(QUrl::fromLocalFile(folder + "/tagged.flac"));
    EXPECT_TRUE(veskLoadIsPlayable(*asset));
    EXPECT_DOUBLE_EQ(veskLoadDuration(*asset), double(kRate * 2 + 100) / kRate);

    auto tracks = veskLoadTracks(*asset);
    ASSERT_TRUE(tracks.ok());
    ASSERT_EQ(tracks->size(), 1);
    EXPECT_TRUE(veskLoadTracks(*asset, "video")->isEmpty()); // the cover picture is no track
    const auto formats = veskLoadFormatDescriptions(tracks->first());
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].codecName, "flac");
    EXPECT_EQ(formats[0].sampleRate, kRate);
    EXPECT_EQ(formats[0].channels, 2);
    EXPECT_EQ(formats[0].bitsPerSample, 24); // ffmpeg stores float input as 24-bit FLAC
    ASSERT_TRUE(veskLoadEstimatedDataRate(tracks->first()).has_value());
    EXPECT_GT(*veskLoadEstimatedDataRate(tracks->first()), 0.0f);

    auto common = veskLoadCommonMetadata(*asset);
    ASSERT_TRUE(common.ok());
    // Tells three cases apart: text gives its value, an item without text gives "<binary>", and a
    // key that is not there gives an empty string. That is how the artwork check below knows that
    // the picture is present.
    auto valueOf = [&](const QString& commonKey) -> QString {
        for (const auto& item : *common) {
            if (item.commonKey == commonKey)
                return veskLoadStringValue(item).value_or(QStringLiteral("<binary>"));
        }
        return {};
    };
    EXPECT_EQ(valueOf("title"), QStringLiteral("Grüße"));
    EXPECT_EQ(valueOf("artist"), "Someone");
    EXPECT_EQ(valueOf("albumName"), "An Album");
    EXPECT_EQ(valueOf("artwork"), "<binary>");

    auto all = veskLoadMetadata(*asset);
    ASSERT_TRUE(all.ok());
    const auto title = std::find_if(all->begin(), all->end(), [](const auto& i) { return i.commonKey == "title"; });
    ASSERT_NE(title, all->end());
    // Built from the key the item itself reports, so the check does not depend on how the
    // container spells it.
    EXPECT_EQ(title->identifier, "flac/" + title->key);

    const VeskReplayGain gain = asset->replayGain();
    // A missing value would read as 0 and fail, since none of the expected numbers is 0. The text
    // "-6.20 dB" must lose its unit, and "+1.5 dB" its sign as well.
    EXPECT_DOUBLE_EQ(gain.trackGainDb.value_or(0), -6.20);
    EXPECT_DOUBLE_EQ(gain.trackPeak.value_or(0), 0.988312);
    EXPECT_DOUBLE_EQ(gain.albumGainDb.value_or(0), 1.5);
    // SetUp writes no album peak, so it must stay unset and not turn into 0.
    EXPECT_FALSE(gain.albumPeak.has_value());
    ASSERT_EQ(asset->pictures().size(), 1);
    EXPECT_EQ(asset->pictures()[0].mimeType, "image/png");
    // The picture is handed over as the encoded file: these four bytes open the PNG signature.
    EXPECT_TRUE(asset->pictures()[0].data.startsWith("\x89PNG"));
}

// Failing loads give each loader's neutral value or the sentence.
TEST_F(MediaLoadersTest, FailedLoadsGiveNeutralValuesOrTheError)
{
    // Creating the asset does not fail for a missing file; the error only appears once something
    // is loaded.
    auto missing = VeskMediaAsset::create(QUrl::fromLocalFile(folder + "/missing.flac"));
    EXPECT_FALSE(veskLoadIsPlayable(*missing));
    // NaN stands for an unknown duration, and needs isnan because it compares unequal even to
    // itself.
    EXPECT_TRUE(std::isnan(veskLoadDuration(*missing)));
    auto metadata = veskLoadMetadata(*missing);
    ASSERT_FALSE(metadata.ok());
    EXPECT_TRUE(metadata.error().message.contains("missing.flac"));
    EXPECT_FALSE(veskLoadTracks(*missing).ok());

    // A refused format loads, but does not play.
    QFile::copy(folder + "/raw.flac", folder + "/converted.ape");
    // The bytes are still those of raw.flac and only the extension differs, yet the file must not
    // count as playable.
    auto refused = VeskMediaAsset::create(QUrl::fromLocalFile(folder + "/converted.ape"));
    EXPECT_FALSE(veskLoadIsPlayable(*refused));
    EXPECT_TRUE(veskLoadMetadata(*refused).ok());
}

TEST_F(MediaLoadersTest, KeyLoaderReportsTheFirstKeyNotLoaded)
{
    auto asset = VeskMediaAsset::create(QUrl::fromLocalFile(folder + "/raw.flac"));
    // An empty list of keys has nothing that could fail, so it succeeds.
    EXPECT_TRUE(veskLegacyLoadValues(*asset, {}).ok());
    EXPECT_TRUE(veskLegacyLoadValues(*asset, {"playable", "duration"}).ok());
    // The keys are judged in order: "duration" loads, "lyrics" is the first that does not, and
    // "bogus" after it goes unmentioned.
    const VeskStatus unknown = veskLegacyLoadValues(*asset, {"duration", "lyrics", "bogus"});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, kMediaKeyNotFinishedCode);
    EXPECT_EQ(unknown.error().message, "FFmpeg did not finish loading key: lyrics");
}

TEST_F(MediaLoadersTest, CancelledTaskGetsCancellationOrNeutralValues)
{
    auto asset = VeskMediaAsset::create(QUrl::fromLocalFile(folder + "/raw.flac"));
    std::stop_source stop;
    // Stop is requested before any load begins, and the file itself is present, so the results
    // below come from the cancellation alone.
    stop.request_stop();
    // The loaders take no stop token as an argument. The scope makes it the current task's token,
    // so it has to stay alive across all the calls below.
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_TRUE(veskLegacyLoadValues(*asset, {"playable"}).error().isCancelled());
    // A loader that returns a plain value cannot report the cancellation, so it gives the same
    // answer as for a failed load.
    EXPECT_FALSE(veskLoadIsPlayable(*asset));
    EXPECT_TRUE(std::isnan(veskLoadDuration(*asset)));
    EXPECT_TRUE(veskLoadMetadata(*asset).error().isCancelled());
}

} // namespace
