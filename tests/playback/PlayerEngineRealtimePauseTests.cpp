#include "PlayerEngineTestSupport.h"

#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kChannels = kEngineTestChannels;
constexpr float kTolerance = 1e-6f;
// Frames that play while a device that cannot pause is being stopped, after
// it said what it still held: they are heard again after the resume.
constexpr int64_t kMostHeardTwice = 3;

struct PauseCase {
    const char* name;
    int rate;            // of the files and the output alike: nothing is converted
    bool canPause;       // the output pauses in hardware
    bool nearBoundary;   // paused while the output holds the end of the first track and the start of the next
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

// A stereo FLAC of frames [first, first + frames) of the reference sine at `rate`.
QString toneFile(const QString& folder, const QString& name, int rate, int frames, int first = 0)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!encodeWithFfmpeg(makeSine(frames, rate, kChannels, first), rate, kChannels, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}))
        return {};
    return path;
}

size_t framesOf(const std::vector<float>& interleaved) { return interleaved.size() / kChannels; }

// What the output played, once it has stopped playing (a pause has reached it).
size_t heardFramesOnceStill(const RealtimeAlsaOutput& output)
{
    size_t last = SIZE_MAX;
    for (int look = 0; look < 100; ++look) {
        waitUntil([] { return false; }, std::chrono::milliseconds(40));
        const size_t now = framesOf(output.heard());
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

bool sameFrames(const std::vector<float>& a, size_t aFrame, const std::vector<float>& b, size_t bFrame, size_t frames)
{
    if ((aFrame + frames) * kChannels > a.size() || (bFrame + frames) * kChannels > b.size())
        return false;
    return maxDifference(a.data() + aFrame * kChannels, b.data() + bFrame * kChannels, frames * kChannels) <= kTolerance;
}

// Where in `source` what was heard from frame `resumedAt` on comes from,
// relative to that frame: 0 when the music went on from the last frame
// heard, negative when frames were heard again, positive when skipped.
std::optional<int64_t> continuationOffset(const std::vector<float>& heard, const std::vector<float>& source,
    size_t resumedAt)
{
    constexpr size_t kWindow = 64;
    for (int64_t offset = -16; offset < int64_t(framesOf(source)); ++offset) {
        const int64_t from = int64_t(resumedAt) + offset;
        if (from >= 0 && sameFrames(heard, resumedAt, source, size_t(from), kWindow))
            return offset;
    }
    return std::nullopt;
}

class PlayerEngineRealtimePause : public ::testing::TestWithParam<PauseCase> {};

// Through an output that takes frames in real time, a pause and a resume go
// on from the last frame heard, whether the output pauses in hardware or
// lets go of what it held (as ALSA's dmix does); the position read while
// paused is the one heard. Paused just before the first track's last frame
// is heard, with the next track already in the output, the first track has
// not ended yet, and the two still follow each other without a gap.
TEST_P(PlayerEngineRealtimePause, ResumeGoesOnFromTheLastFrameHeard)
{
    const PauseCase& c = GetParam();
    EngineHarness h;
    RealtimeAlsaOutput output(c.rate, c.canPause);
    const int firstFrames = c.rate + 311;
    const int secondFrames = c.nearBoundary ? c.rate / 2 : 0;
    const QString first = toneFile(h.folder, QStringLiteral("a.flac"), c.rate, firstFrames);
    ASSERT_FALSE(first.isEmpty());
    const QString second = c.nearBoundary
        ? toneFile(h.folder, QStringLiteral("b.flac"), c.rate, secondFrames, firstFrames) : QString();
    h.engine->setVolume(1.0f);
    h.whenEnded = [&] {
        if (h.endedCount == 1 && c.nearBoundary)
            h.engine->play(trackFor(second), true, 0, 1.0f);
    };
    h.engine->play(trackFor(first), true, 0, 1.0f);
    if (c.nearBoundary) {
        h.engine->prepareUpcomingTrack(trackFor(second));
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().nextItem() != nullptr; }, kEngineTimeout));
    }

    const double firstSeconds = double(firstFrames) / c.rate;
    const double pauseAt = c.nearBoundary ? firstSeconds - 0.06 : firstSeconds / 2;
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= pauseAt; }, kEngineTimeout));
    h.engine->pause();
    const size_t heardAtPause = heardFramesOnceStill(output);
    EXPECT_NEAR(h.engine->player().currentTime() * c.rate, double(heardAtPause), double(kMostHeardTwice));
    if (c.nearBoundary) {
        ASSERT_LT(heardAtPause, size_t(firstFrames));
        ASSERT_GT(h.engine->player().outputFramesWritten(), firstFrames) << "the output did not hold the next track";
        EXPECT_EQ(h.endedCount, 0);
        EXPECT_EQ(h.engine->currentTrack()->id, trackFor(first).id);
    }

    h.engine->togglePlayPause();
    const int ends = c.nearBoundary ? 2 : 1;
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == ends; }, kEngineTimeout));
    h.engine.reset(); // both captures are complete once the output is closed

    const std::vector<float> heard = output.heard();
    const std::vector<float> source = makeSine(firstFrames + secondFrames, c.rate);
    ASSERT_TRUE(sameFrames(heard, 0, source, 0, heardAtPause));
    const std::optional<int64_t> offset = continuationOffset(heard, source, heardAtPause);
    ASSERT_TRUE(offset.has_value()) << "what was heard after the resume is not the music";
    // Skipped frames are positive.
    EXPECT_LE(*offset, 0) << "skipped " << *offset << " frames";
    EXPECT_GE(*offset, c.canPause ? 0 : -kMostHeardTwice) << "heard " << -*offset << " frames twice";
    const size_t resumedFrom = size_t(int64_t(heardAtPause) + *offset);
    EXPECT_TRUE(sameFrames(heard, heardAtPause, source, resumedFrom, framesOf(source) - resumedFrom))
        << "the music did not go on to its end";

    // The output paused in hardware, or it did not and what it had let go of
    // was written to it again.
    const size_t written = framesOf(trimmedSilence(output.captured()));
    const size_t played = framesOf(trimmedSilence(heard));
    if (c.canPause)
        EXPECT_EQ(written, played);
    else
        EXPECT_GT(written, played + size_t(c.rate / 20));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimePause,
    ::testing::Values(PauseCase{"HardwarePause44k", 44100, true, false},
        PauseCase{"HardwarePause48k", 48000, true, false},
        PauseCase{"NoHardwarePause44k", 44100, false, false},
        PauseCase{"NoHardwarePause48k", 48000, false, false},
        PauseCase{"HardwarePauseNearAGaplessBoundary", 44100, true, true},
        PauseCase{"NoHardwarePauseNearAGaplessBoundary", 44100, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// On an output that cannot pause, another track played after a pause
// starts right after the last frame heard: what the output let go of at the
// pause belongs to the track left behind and is not played again.
TEST(PlayerEngineRealtimePauseThenAnotherTrack, NothingOfTheTrackLeftBehindIsPlayedAgain)
{
    constexpr int kRate = 44100;
    EngineHarness h;
    RealtimeAlsaOutput output(kRate, false);
    const QString first = toneFile(h.folder, QStringLiteral("a.flac"), kRate, kRate);
    // Far on in the same signal: nothing like the first track's end.
    constexpr int kOtherStart = 5 * kRate + 123;
    constexpr int kOtherFrames = kRate / 2;
    const QString other = toneFile(h.folder, QStringLiteral("b.flac"), kRate, kOtherFrames, kOtherStart);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    h.engine->setVolume(1.0f);
    h.engine->play(trackFor(first), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= 0.4; }, kEngineTimeout));
    h.engine->pause();
    const size_t heardAtPause = heardFramesOnceStill(output);

    h.engine->play(trackFor(other), true, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
    h.engine.reset();

    const std::vector<float> heard = output.heard();
    EXPECT_TRUE(sameFrames(heard, 0, makeSine(kRate, kRate), 0, heardAtPause));
    EXPECT_TRUE(sameFrames(heard, heardAtPause, makeSine(kOtherFrames, kRate, kChannels, kOtherStart), 0,
        size_t(kOtherFrames)));
}

// With soft transitions on, a resume first plays what the output held at
// the pause (at the old level) and then fades in: the fall to the fade's
// start moves along the ramp rather than cutting that music off in one
// step, whether or not the output pauses in hardware.
TEST(PlayerEngineRealtimePauseSoftStart, TheFadeInMovesOnFromWhatTheOutputHeld)
{
    constexpr int kRate = 44100;
    // The largest change of the gain from one frame to the next: the
    // smooth ramp moves a whole step in 10 ms (under 0.005 a frame), a cut
    // moves it at once.
    constexpr float kMostGainChange = 0.01f;
    for (const bool canPause : {true, false}) {
        SCOPED_TRACE(canPause ? "hardware pause" : "no hardware pause");
        EngineHarness h;
        RealtimeAlsaOutput output(kRate, canPause);
        const int frames = kRate + 311;
        const QString path = toneFile(h.folder, QStringLiteral("a.flac"), kRate, frames);
        ASSERT_FALSE(path.isEmpty());
        h.engine->setVolume(1.0f);
        h.engine->play(trackFor(path), true, 0, 1.0f);
        ASSERT_TRUE(waitUntil([&] { return h.engine->player().currentTime() >= 0.3; }, kEngineTimeout));
        h.engine->setSoftTransitionsEnabled(true);
        h.engine->pause();
        const size_t heardAtPause = heardFramesOnceStill(output);
        h.engine->togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == 1; }, kEngineTimeout));
        h.engine.reset();

        const std::vector<float> heard = output.heard();
        const std::vector<float> source = makeSine(frames, kRate);
        const std::optional<int64_t> offset = continuationOffset(heard, source, heardAtPause);
        ASSERT_TRUE(offset.has_value()) << "the resume did not go on with the music held";
        // The gain heard, frame by frame, where the signal is large enough to
        // read it from.
        float lastGain = 1.0f;
        size_t lastFrame = heardAtPause;
        float largestChange = 0.0f;
        size_t largestAt = 0;
        for (size_t f = heardAtPause; f < framesOf(heard); ++f) {
            const int64_t from = int64_t(f) + *offset;
            if (from < 0 || from >= frames)
                break;
            const float reference = source[size_t(from) * kChannels];
            if (std::abs(reference) < 0.1f)
                continue;
            const float gain = heard[f * kChannels] / reference;
            const float change = std::abs(gain - lastGain) / float(std::max<size_t>(f - lastFrame, 1));
            if (change > largestChange) {
                largestChange = change;
                largestAt = f - heardAtPause;
            }
            lastGain = gain;
            lastFrame = f;
        }
        EXPECT_LE(largestChange, kMostGainChange) << "at frame " << largestAt << " after the pause";
        EXPECT_NEAR(lastGain, 1.0f, 0.01f) << "the fade-in did not reach the volume";
    }
}

} // namespace
