#include "PlayerEngineTestSupport.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

QStringList gainTags(const QString& key, const QString& value)
{
    return {QStringLiteral("-metadata"), key + QLatin1Char('=') + value};
}

// The level heard changes by the tag's decibels, whichever of the two tags
// the file carries.
TEST(PlayerEngineVolume, ReplayGainTagChangesTheCapturedLevelByItsDecibels)
{
    struct Case {
        const char* key;
        const char* value;
        double decibels;
    };
    const Case cases[] = {
        {"REPLAYGAIN_TRACK_GAIN", "-6.00 dB", -6.0},
        {"REPLAYGAIN_ALBUM_GAIN", "+3.50 dB", 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EngineHarness h;
        constexpr int kFrames = kEngineTestRate;
        const QString path = makeToneFile(h.folder, QStringLiteral("tagged.flac"), kFrames, 0,
            gainTags(QString::fromUtf8(c.key), QString::fromUtf8(c.value)));
        ASSERT_FALSE(path.isEmpty());
        constexpr float kBaseVolume = 0.5f;
        h.engine->setVolume(kBaseVolume);
        h.engine->setReplayGainEnabled(true);

        h.engine->play(trackFor(path), false, 0, 1.0f);
        ASSERT_TRUE(waitUntil([&] { return h.engine->replayGainMultiplier() != 1.0f; }, kEngineTimeout));
        ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
        h.engine->togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));

        const std::vector<float> captured = nonSilentFrames(h.finishCapture());
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        ASSERT_GE(captured.size(), source.size() - 8 * kEngineTestChannels);
        const double ratio = rmsOf(captured.data(), captured.size()) / (rmsOf(source.data(), captured.size()) * kBaseVolume);
        EXPECT_NEAR(20 * std::log10(ratio), c.decibels, 0.01);
    }
}

TEST(PlayerEngineVolume, CompositeOfUserTrackAndReplayGainIsClampedToFullScale)
{
    struct Case {
        float volume;
        float trackVolume;
        const char* gain;
        float expected;
    };
    const Case cases[] = {
        {0.9f, 1.5f, "-6.0206 dB", 0.675f},
        {1.0f, 2.0f, "+6 dB", 1.0f},
        {1.7f, 1.0f, "0 dB", 1.0f},   // the user volume is clamped to 1
        {-0.2f, 1.0f, "0 dB", 0.0f},  // … and to 0
        {0.8f, std::nanf(""), "0 dB", 0.8f}, // a non-finite track volume counts as 1
    };
    EngineHarness h;
    h.engine->setReplayGainEnabled(true);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const QString path = makeToneFile(h.folder, QStringLiteral("gain%1.flac").arg(index++),
            kEngineTestRate / 10, 0, gainTags(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QString::fromUtf8(c.gain)));
        ASSERT_FALSE(path.isEmpty());
        h.engine->setVolume(c.volume);
        h.playingChanges.clear();
        h.engine->play(trackFor(path), false, 0, c.trackVolume);
        // The lookup has landed once the file is ready and a little after.
        ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
        waitUntil([&] { return std::fabs(h.engine->composedVolume() - c.expected) < 1e-4f; }, std::chrono::seconds(5));
        EXPECT_NEAR(h.engine->composedVolume(), c.expected, 1e-4f);
        EXPECT_NEAR(h.engine->player().volume(), c.expected, 1e-4f);
    }
}

// Soft start: volume 0, then a tenth of the target at each of ten steps,
// then the live composite.
TEST(PlayerEngineVolume, FadeInRisesInTenSteps)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 2);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(0.8f);
    h.engine->setSoftTransitionsEnabled(true);
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));

    AppliedVolumeRecorder recorder(*h.engine);
    std::vector<float>& applied = recorder.values;
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return applied.size() >= 12; }, kEngineTimeout));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(applied.size(), 12u);
    EXPECT_EQ(applied[0], 0.0f);
    for (int k = 1; k <= PlayerEngine::kVolumeRampSteps; ++k)
        EXPECT_FLOAT_EQ(applied[size_t(k)], 0.8f * float(k) / 10.0f) << k;
    EXPECT_FLOAT_EQ(applied[11], 0.8f);
    EXPECT_DOUBLE_EQ(PlayerEngine::kSoftFadeInSeconds / PlayerEngine::kVolumeRampSteps, 0.035);
}

TEST(PlayerEngineVolume, PlayingWhilePlayingDoesNotFadeAgainAndVolumeChangeEndsTheFade)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 2);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setSoftTransitionsEnabled(true);
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));

    AppliedVolumeRecorder recorder(*h.engine);
    std::vector<float>& applied = recorder.values;
    h.engine->togglePlayPause();
    ASSERT_GE(applied.size(), 2u);
    // A volume change during the fade ends it at the new composite.
    h.engine->setVolume(0.3f);
    const size_t afterChange = applied.size();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(applied.size(), afterChange);
    EXPECT_FLOAT_EQ(applied.back(), 0.3f);
}

// A ReplayGain factor found while the fade-in runs is kept for the ramp's
// last step; the ramp itself never jumps.
TEST(PlayerEngineVolume, ReplayGainArrivingDuringTheFadeInWaitsForItsLastStep)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tagged.flac"), kEngineTestRate * 2, 0,
        gainTags(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.0206 dB")));
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->setSoftTransitionsEnabled(true);
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));

    AppliedVolumeRecorder recorder(*h.engine);
    std::vector<float>& applied = recorder.values;
    h.engine->togglePlayPause();
    h.engine->setReplayGainEnabled(true);
    // The lookup finishes while the main thread holds the ramp at its first
    // step; its result is then handled before the ramp can end.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(waitUntil([&] { return applied.size() >= 12; }, kEngineTimeout));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(applied.size(), 12u);
    for (int k = 1; k <= PlayerEngine::kVolumeRampSteps; ++k)
        EXPECT_FLOAT_EQ(applied[size_t(k)], float(k) / 10.0f) << k;
    EXPECT_NEAR(applied[11], 0.5f, 1e-4f);
    EXPECT_NEAR(h.engine->replayGainMultiplier(), 0.5f, 1e-4f);
}

TEST(PlayerEngineVolume, TurningReplayGainOffDiscardsALateResult)
{
    EngineHarness h;
    const QString path = makeToneFile(h.folder, QStringLiteral("tagged.flac"), kEngineTestRate / 10, 0,
        gainTags(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6 dB")));
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), false, 0, 1.0f);
    h.engine->setReplayGainEnabled(true);
    h.engine->setReplayGainEnabled(false);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(h.engine->replayGainMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(h.engine->player().volume(), PlayerEngine::kInitialVolume);
}

} // namespace
