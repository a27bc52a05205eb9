/*
 * Checks that the user's volume, the track's own volume and the factor from a ReplayGain tag
 * combine into one level, both in the numbers the engine reports and in the sound it renders. Each
 * test writes a tagged tone file, plays it through a harness and waits for two playing changes.
 * The tests of sound then toggle playback, wait for the end and compare the captured frames with a
 * sine computed in memory.
 */
#include "PlayerEngineTestSupport.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

// Two separate list elements, such as -metadata and REPLAYGAIN_TRACK_GAIN=-6 dB, so the space
// inside the value does not split it.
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
        // A fresh harness for each case: a factor left by the case before would satisfy the wait
        // for a multiplier other than 1 at once.
        EngineHarness h;
        constexpr int kFrames = kEngineTestRate;
        const QString path = makeToneFile(h.folder, QStringLiteral("tagged.flac"), kFrames, 0,
            gainTags(QString::fromUtf8(c.key), QString::fromUtf8(c.value)));
        ASSERT_FALSE(path.isEmpty());
        // Half volume leaves headroom for the positive tag: +3.5 dB is a factor of about 1.496,
        // which gives 0.748 and stays below the clamp at 1.
        constexpr float kBaseVolume = 0.5f;
        h.engine->setVolume(kBaseVolume);
        h.engine->setReplayGainEnabled(true);

        h.engine->play(trackFor(path), false, 0, 1.0f);
        // The factor must be in place before playback is toggled, or the first frames would be
        // captured at the base volume and pull the RMS off. A tag of 0 dB could not be tested this
        // way, as its factor is 1.
        ASSERT_TRUE(waitUntil([&] { return h.engine->replayGainMultiplier() != 1.0f; }, kEngineTimeout));
        ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
        h.engine->togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));

        const std::vector<float> captured = nonSilentFrames(h.finishCapture());
        const std::vector<float> source = makeSine(kFrames, kEngineTestRate);
        ASSERT_GE(captured.size(), source.size() - 8 * kEngineTestChannels);
        // Both RMS values cover the same number of samples, and dividing by the base volume leaves
        // the tag's factor alone: about 0.501 for -6 dB.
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
    // The first case shows that the clamp comes last: 0.9 × 1.5 × 0.5 is 0.675, while clamping
    // 1.35 to 1 before the gain would give 0.5. The second reaches about 3.99 and is cut to 1.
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
        // The harness is shared by the cases, so two changes left from the previous file would end
        // the wait below before this file is ready.
        h.playingChanges.clear();
        h.engine->play(trackFor(path), false, 0, c.trackVolume);
        // The lookup has landed once the file is ready and a little after.
        ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
        // The result of this wait is not asserted: on a timeout the expectation below fails and
        // prints the level that was reached.
        waitUntil([&] { return std::fabs(h.engine->composedVolume() - c.expected) < 1e-4f; }, std::chrono::seconds(5));
        EXPECT_NEAR(h.engine->composedVolume(), c.expected, 1e-4f);
        // What is heard: the player's volume times the track's own level.
        ASSERT_NE(h.engine->player().currentItem(), nullptr);
        EXPECT_NEAR(std::min(1.0, h.engine->player().volume() * h.engine->player().currentItem()->gain()),
            c.expected, 1e-4);
    }
}

// A soft start, as rendered from the first frame on: a tenth of the level
// the track is heard at (the volume × its ReplayGain factor, known from the
// first frame), a tenth more every 35 ms of frames, then that level.
TEST(PlayerEngineVolume, ASoftStartFadesInByTenthsOfTheTracksLevel)
{
    EngineHarness h;
    constexpr int kFrames = kEngineTestRate * 3 / 2;
    const QString path = makeToneFile(h.folder, QStringLiteral("tagged.flac"), kFrames, 0,
        gainTags(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.0206 dB")));
    ASSERT_FALSE(path.isEmpty());
    h.engine->setVolume(0.8f);
    h.engine->setReplayGainEnabled(true);
    h.engine->setSoftTransitionsEnabled(true);
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    h.engine->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));

    const std::vector<float> captured = trimmedSilence(h.finishCapture());
    // Both from their first sound on, so frame for frame.
    const std::vector<float> source = trimmedSilence(makeSine(kFrames, kEngineTestRate));
    ASSERT_GE(captured.size(), source.size() - 8 * kEngineTestChannels);
    const size_t step = size_t(std::lround(PlayerEngine::kSoftFadeInSeconds / PlayerEngine::kVolumeRampSteps
        * kEngineTestRate));
    // The factor heard over frames [first, last) of channel 0.
    const auto factorOver = [&](size_t first, size_t last) {
        double heard = 0, played = 0;
        for (size_t i = first; i < last; ++i) {
            heard += double(captured[i * kEngineTestChannels]) * source[i * kEngineTestChannels];
            played += double(source[i * kEngineTestChannels]) * source[i * kEngineTestChannels];
        }
        return heard / played;
    };
    for (int k = 1; k <= PlayerEngine::kVolumeRampSteps; ++k) {
        const size_t first = size_t(k - 1) * step;
        // Only the second half of a step is measured, so a change that lands slightly late does
        // not mix two levels. The full level is 0.8 × 0.5 = 0.4, so step 1 expects 0.04 and step 5
        // expects 0.2.
        EXPECT_NEAR(factorOver(first + step / 2, first + step), 0.4 * k / PlayerEngine::kVolumeRampSteps, 1e-3)
            << "step " << k;
    }
    EXPECT_NEAR(factorOver(10 * step, captured.size() / kEngineTestChannels), 0.4, 1e-4);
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
    // The condition is never true, so this is a plain wait of 200 ms that gives a result finished
    // in the thread pool time to reach the engine. Had it been applied, the multiplier would be
    // about 0.501.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(h.engine->replayGainMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(h.engine->player().volume(), PlayerEngine::kInitialVolume);
}

} // namespace
