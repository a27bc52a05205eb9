#include "PlayerEngineTestSupport.h"

#include "playback/AudioOutputController.h"
#include "platform/media/VeskPlayerItem.h"

#include "support/RealtimeAlsaOutput.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

TEST(PlayerEngineOutput, DeviceUIDOfBlanksMeansTheSystemDefault)
{
    EngineHarness h;
    h.engine->setOutputPolicy(QStringLiteral(" \t\n "), true, true);
    EXPECT_FALSE(h.engine->outputPolicy().deviceUID.has_value());
    EXPECT_TRUE(h.engine->outputPolicy().matchSampleRate);
    h.engine->setOutputPolicy(QStringLiteral("  hw:CARD=X,DEV=0 "), false, false);
    EXPECT_EQ(h.engine->outputPolicy().deviceUID, QStringLiteral("hw:CARD=X,DEV=0"));
    // No track loaded: nothing is applied, nothing is reported.
    EXPECT_TRUE(h.warnings.isEmpty());
}

// A chosen device that is gone is reported once for the loaded track, which
// plays on the system default output.
TEST(PlayerEngineOutput, MissingDeviceFallsBackToTheDefaultWithAWarning)
{
    EngineHarness h(std::make_shared<TableDeviceSource>());
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate / 2);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setOutputPolicy(QStringLiteral("hw:CARD=Ghost,DEV=0"), false, false);
    EXPECT_TRUE(h.warnings.isEmpty());

    h.engine->play(trackFor(path), true, 0, 1.0f);
    ASSERT_EQ(h.warnings.size(), 1);
    EXPECT_FALSE(h.warnings.front().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    EXPECT_TRUE(h.failures.isEmpty());
    EXPECT_EQ(h.engine->player().outputDevice(), QStringLiteral("default"));
    EXPECT_FALSE(nonSilentFrames(h.finishCapture()).empty());
}

// The chosen device runs at the rate the policy picks for each file: its
// own rate with matching (known once the new item is open), else the
// device's rate nearest 48000 Hz, to which the player converts.
TEST(PlayerEngineOutput, TheChosenDeviceRunsAtThePolicysRate)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->askAlsaForRates = true;
    source->devices = {testCard(3, QStringLiteral("Vesk"), QStringLiteral("Vesk Test Card"))};
    EngineHarness h(source);
    constexpr int kFrames = kEngineTestRate / 2;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kFrames);
    ASSERT_FALSE(path.isEmpty());
    struct Case {
        bool match;
        int deviceRate;
    } cases[] = {{true, kEngineTestRate}, {false, 48000}};
    for (const Case& c : cases) {
        h.engine->setOutputPolicy(QStringLiteral("hw:CARD=Vesk,DEV=0"), c.match, false);
        const int ended = h.endedCount;
        h.engine->play(trackFor(path), true, 0, 1.0f);
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == ended + 1; }, kEngineTimeout));
        h.engine->stop();
        const auto wav = readWrittenWav(h.alsaFolder + QStringLiteral("/plughw-Vesk-0-%1.wav").arg(c.deviceRate));
        ASSERT_TRUE(wav.valid) << c.deviceRate;
        EXPECT_NEAR(double(wav.frames), double(kFrames) * c.deviceRate / kEngineTestRate, 2.0) << c.deviceRate;
    }
    EXPECT_TRUE(h.warnings.isEmpty()) << h.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(h.failures.isEmpty());
}

// With matching, a prepared file of another rate is not handed over behind
// the current one: played, it has the device reopened at its own rate.
TEST(PlayerEngineOutput, WithMatchingAFileOfAnotherRateReopensTheDeviceWhenPlayed)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->askAlsaForRates = true;
    source->devices = {testCard(3, QStringLiteral("Vesk"), QStringLiteral("Vesk Test Card"))};
    EngineHarness h(source);
    const QString first = makeToneFile(h.folder, QStringLiteral("a.flac"), 4410);
    const QString second = h.folder + QStringLiteral("/b.flac");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(4800, 48000), 48000, kEngineTestChannels, second,
        {QStringLiteral("-c:a"), QStringLiteral("flac")}));
    h.engine->setOutputPolicy(QStringLiteral("hw:CARD=Vesk,DEV=0"), true, false);
    h.engine->play(trackFor(first), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->prepareUpcomingTrack(trackFor(second));
    ASSERT_TRUE(waitUntil([&] { return h.engine->hasPreparedUpcomingItem()
        && h.engine->player().nextItem() == nullptr && h.engine->player().currentItem()
        && h.engine->player().currentItem()->status() == VeskPlayerItem::Status::ReadyToPlay; }, kEngineTimeout));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(h.engine->player().nextItem(), nullptr);

    h.whenEnded = [&] {
        if (h.endedCount == 1)
            h.engine->play(trackFor(second), true, 0, 1.0f);
    };
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 2; }, kEngineTimeout));
    h.engine.reset();
    EXPECT_EQ(readWrittenWav(h.alsaFolder + QStringLiteral("/plughw-Vesk-0-44100.wav")).frames, 4410);
    EXPECT_EQ(readWrittenWav(h.alsaFolder + QStringLiteral("/plughw-Vesk-0-48000.wav")).frames, 4800);
    EXPECT_TRUE(h.warnings.isEmpty()) << h.warnings.join(QLatin1Char('|')).toStdString();
}

// The system default output is ALSA's plug layer over a card that runs at
// 48 kHz with one period size only, which the plug layer cannot match at
// 44.1 kHz: the file plays through it to its end all the same, the card at
// its own rate, with nothing to warn of.
TEST(PlayerEngineOutput, AConvertingDefaultOutputThatCannotConvertPlaysAtTheCardsRate)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate / 4);
    ASSERT_FALSE(path.isEmpty());
    const ConstrainedAlsaOutput card({48000, 4096 * 2 * 4, false});
    h.engine->play(trackFor(path), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout))
        << h.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(h.engine->player().outputSampleRate(), 48000);
    EXPECT_EQ(h.playingChanges, std::vector<bool>{true});
    EXPECT_TRUE(h.warnings.isEmpty()) << h.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(h.failures.isEmpty());
}

TEST(PlayerEngineOutput, EqualAndAlreadyNormalizedConfigurationsAreNotStoredAgain)
{
    EngineHarness h;
    AudioDSPConfiguration configuration = AudioDSPConfiguration::defaultConfiguration();
    h.engine->applyDSPConfiguration(configuration);
    EXPECT_EQ(h.engine->dspConfiguration(), configuration);

    configuration.crossfeedEnabled = true;
    configuration.crossfeedAmount = 7.0f; // out of range: stored normalized
    h.engine->applyDSPConfiguration(configuration);
    EXPECT_EQ(h.engine->dspConfiguration(), configuration.normalized());
    EXPECT_NE(h.engine->dspConfiguration().crossfeedAmount, 7.0f);
}

TEST(PlayerEngineOutput, EachNewItemGetsATapAndStopReleasesIt)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate / 2);
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), false, 0, 1.0f);
    EXPECT_EQ(h.engine->audioMeterTap(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return h.engine->audioMeterTap() != nullptr; }, kEngineTimeout));
    const auto first = h.engine->audioMeterTap();

    // The next track gets a tap of its own.
    h.engine->play(trackFor(path), false, 0, 1.0f);
    EXPECT_EQ(h.engine->audioMeterTap(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return h.engine->audioMeterTap() != nullptr; }, kEngineTimeout));
    EXPECT_NE(h.engine->audioMeterTap(), first);

    h.engine->stop();
    EXPECT_EQ(h.engine->audioMeterTap(), nullptr);
}

} // namespace
