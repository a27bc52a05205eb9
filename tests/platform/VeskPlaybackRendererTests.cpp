#include "platform/media/VeskPlaybackRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vesk;

namespace {

constexpr int kChannels = 1;

// A finished run of `frames` samples, each equal to `value`.
std::shared_ptr<VeskRenderStream> finishedRun(float value, int frames)
{
    auto stream = std::make_shared<VeskRenderStream>(std::make_shared<VeskItemRenderState>(), 1, 44'100, kChannels,
        size_t(frames), 0.0);
    const std::vector<float> samples(size_t(frames), value);
    stream->samples.write(samples.data(), samples.size());
    stream->finished.store(true);
    return stream;
}

} // namespace

// The render thread is driven by hand here, so the order of events that is
// rare under load (the current run ends before the next one is handed, and
// the player moves on before the render thread comes back) is fixed.
TEST(VeskPlaybackRendererTest, ANextRunHandedAfterTheEndPlaysOnceTheNextIsReplaced)
{
    VeskPlaybackRenderer renderer;
    renderer.configure(44'100, kChannels, 64);
    auto first = finishedRun(0.25f, 10);
    auto second = finishedRun(0.5f, 6);
    auto third = finishedRun(0.75f, 4);
    renderer.replaceCurrent(first);
    std::vector<float> out(64, 0.0f);
    ASSERT_EQ(renderer.render(out.data(), 64), 10);
    EXPECT_EQ(first->item->endSinkFrame.load(), 10);

    // The next run arrives after the first has ended; the player then makes
    // it current and hands the run after it.
    renderer.replaceNext(second);
    renderer.promoteNext();
    renderer.replaceNext(nullptr);
    renderer.replaceNext(third);

    ASSERT_EQ(renderer.render(out.data(), 64), 10);
    EXPECT_EQ(second->item->enteredSerial.load(), 1u);
    EXPECT_EQ(second->item->readStart().sinkFrame, 10);
    EXPECT_EQ(second->item->endSinkFrame.load(), 16);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[size_t(i)], 0.5f) << i;
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(out[size_t(i)], 0.75f) << i;
}

// A next run handed after the current one ended joins its last frame only
// while the output can still put it there: once told that the silence after
// that frame is heard, the renderer leaves it unbegun (the player hands it
// again as a new start), until a run is put in place of the current one.
TEST(VeskPlaybackRendererTest, ANextRunTooLateForTheEndIsNotBegun)
{
    VeskPlaybackRenderer renderer;
    renderer.configure(44'100, kChannels, 64);
    auto first = finishedRun(0.25f, 10);
    auto late = finishedRun(0.5f, 6);
    renderer.replaceCurrent(first);
    std::vector<float> out(64, 0.0f);
    ASSERT_EQ(renderer.render(out.data(), 64), 10);
    EXPECT_FALSE(renderer.followsItsEndNext());

    renderer.replaceNext(late);
    EXPECT_TRUE(renderer.followsItsEndNext());
    EXPECT_FALSE(renderer.isIdle());
    renderer.tooLateToFollowTheEnd();
    EXPECT_TRUE(renderer.lostTheJoin());
    EXPECT_FALSE(renderer.followsItsEndNext());
    EXPECT_TRUE(renderer.isIdle());
    EXPECT_EQ(renderer.render(out.data(), 64), 0);
    EXPECT_EQ(late->item->enteredSerial.load(), 0u);
    EXPECT_TRUE(renderer.replaceNext(nullptr)) << "the late run was begun";

    // Handed as a new start, it plays.
    renderer.replaceCurrent(late);
    ASSERT_EQ(renderer.render(out.data(), 64), 6);
    EXPECT_FALSE(renderer.lostTheJoin());
    EXPECT_EQ(out[0], 0.5f);
}

TEST(VeskPlaybackRendererTest, ANextRunAlreadyStartedIsNotStartedAgain)
{
    VeskPlaybackRenderer renderer;
    renderer.configure(44'100, kChannels, 64);
    auto first = finishedRun(0.25f, 10);
    auto second = finishedRun(0.5f, 6);
    renderer.replaceCurrent(first);
    renderer.replaceNext(second);
    std::vector<float> out(64, 0.0f);
    ASSERT_EQ(renderer.render(out.data(), 64), 16);
    renderer.promoteNext();
    EXPECT_EQ(renderer.render(out.data(), 64), 0);
    EXPECT_EQ(second->item->endSinkFrame.load(), 16);
}

// While the music plays, and when it goes on after a pause (the output
// first plays what it held at the old level), a new volume is reached within
// the smooth ramp's 10 ms, frame by frame (a step would click). Set while no
// item played (a load, a fade-in at a new track) or with a stream put in
// place of the last one (a seek while paused), it is there from the first
// frame after.
TEST(VeskPlaybackRendererTest, AVolumeMovesOnFromTheMusicAndIsThereAtOnceAfterABreak)
{
    enum class Before { playedOn, paused, noItem, replacedWhilePaused };
    const int ramp = smoothRampFrames(44'100);
    for (const Before before : {Before::playedOn, Before::paused, Before::noItem, Before::replacedWhilePaused}) {
        SCOPED_TRACE(int(before));
        VeskPlaybackRenderer renderer;
        renderer.configure(44'100, kChannels, 1024);
        renderer.setVolume(0.8f);
        renderer.replaceCurrent(finishedRun(1.0f, before == Before::noItem ? 100 : 4000));
        std::vector<float> out(1024, 0.0f);
        ASSERT_EQ(renderer.render(out.data(), 100), 100);
        EXPECT_EQ(out[99], 0.8f);

        // A pause renders nothing until the resume; the volume and the
        // stream change meanwhile.
        renderer.setVolume(0.2f);
        if (before == Before::noItem) {
            ASSERT_EQ(renderer.render(out.data(), 1024), 0);
            renderer.replaceCurrent(finishedRun(1.0f, 4000));
        }
        if (before == Before::replacedWhilePaused)
            renderer.replaceCurrent(finishedRun(1.0f, 4000));
        ASSERT_EQ(renderer.render(out.data(), 1024), 1024);
        EXPECT_EQ(out[1023], 0.2f);
        if (before == Before::noItem || before == Before::replacedWhilePaused) {
            EXPECT_EQ(out[0], 0.2f);
            continue;
        }
        EXPECT_NEAR(out[0], 0.8f, 1e-4);
        EXPECT_NEAR(out[size_t(ramp / 2)], 0.5f, 0.01f);
        EXPECT_EQ(out[size_t(ramp - 1)], 0.2f);
        for (int i = 1; i < ramp; ++i)
            ASSERT_LE(out[size_t(i)], out[size_t(i - 1)]) << i;
    }
}

// After a pause took back frames never heard, nothing is rendered until the
// player answers: a run handed in place of the current one starts at the
// last frame heard (rendered again from there), or, answered alone, the
// current run goes on where it was (a live stream), its later frames keeping
// their item times.
TEST(VeskPlaybackRendererTest, ATakeBackWaitsForTheAnswerAndCountsFromTheLastFrameHeard)
{
    for (const bool handed : {true, false}) {
        SCOPED_TRACE(handed ? "a run handed in place" : "answered alone");
        VeskPlaybackRenderer renderer;
        renderer.configure(44'100, kChannels, 64);
        auto playing = finishedRun(0.25f, 40);
        renderer.replaceCurrent(playing);
        std::vector<float> out(64, 0.0f);
        ASSERT_EQ(renderer.render(out.data(), 16), 16);
        ASSERT_TRUE(renderer.rendersAgainAfterPause());

        // The output heard 10 of the 16 frames.
        renderer.takeBack(6);
        EXPECT_TRUE(renderer.hasUnansweredTakeBack());
        EXPECT_FALSE(renderer.isIdle()) << "what is rendered again is on its way";
        EXPECT_EQ(renderer.render(out.data(), 16), 0) << "rendered before the answer";

        auto again = finishedRun(0.5f, 8);
        if (handed)
            renderer.replaceCurrent(again);
        renderer.answerTakeBacks(renderer.takeBacks());
        EXPECT_FALSE(renderer.hasUnansweredTakeBack());
        ASSERT_EQ(renderer.render(out.data(), 8), 8);
        EXPECT_EQ(out[0], handed ? 0.5f : 0.25f);
        if (handed) {
            EXPECT_EQ(again->item->readStart().sinkFrame, 10);
        } else {
            // Frame 16 of the run follows the tenth heard: the run began at 10 - 16.
            EXPECT_EQ(playing->item->readStart().sinkFrame, -6);
        }
    }
}

// Answered alone, the current run goes on from the last frame heard all the
// same: the frames taken back are rendered again from what was kept of them,
// at the volume set meanwhile, and the run's item times stay as they were.
// What is no longer kept (the oldest frames of a long take-back) is skipped.
TEST(VeskPlaybackRendererTest, ATakeBackAnsweredAloneRendersTheKeptFramesAgain)
{
    const struct {
        const char* name;
        int64_t kept;      // frames the renderer keeps
        float firstAfter;  // the run's frame heard first after the resume
        int64_t start;     // where the run now begins in the sink's count
    } cases[] = {
        {"all kept", 32, 10, 0},
        {"the oldest two no longer kept", 4, 12, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VeskPlaybackRenderer renderer;
        renderer.configure(44'100, kChannels, 64, c.kept);
        auto playing = std::make_shared<VeskRenderStream>(std::make_shared<VeskItemRenderState>(), 1, 44'100,
            kChannels, 40, 0.0);
        std::vector<float> frames(40);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = float(i);
        playing->samples.write(frames.data(), frames.size());
        playing->finished.store(true);
        renderer.replaceCurrent(playing);
        std::vector<float> out(64, 0.0f);
        ASSERT_EQ(renderer.render(out.data(), 16), 16);

        // The output heard 10 of the 16 frames; the volume is halved while paused.
        renderer.takeBack(6);
        renderer.setVolume(0.5f);
        renderer.answerTakeBacks(renderer.takeBacks());
        const int64_t expected = 40 - int64_t(c.firstAfter);
        ASSERT_EQ(renderer.render(out.data(), 64), expected);
        for (int64_t i = 0; i < expected; ++i)
            ASSERT_EQ(out[size_t(i)], 0.5f * (c.firstAfter + float(i))) << i;
        EXPECT_EQ(playing->item->readStart().sinkFrame, c.start);
        EXPECT_EQ(playing->item->endSinkFrame.load(), 10 + expected);
    }
}

// An item's level goes with its frames: at a join inside one buffer the next
// item's first frame is at its own level (times the volume, at most full
// scale), with no move from the level before; a level changed while the
// item plays moves there as a volume change does.
TEST(VeskPlaybackRendererTest, EachItemsFramesCarryItsOwnLevel)
{
    const int ramp = smoothRampFrames(44'100);
    VeskPlaybackRenderer renderer;
    renderer.configure(44'100, kChannels, 4096);
    renderer.setVolume(0.8f);
    auto quiet = finishedRun(0.5f, 300);
    auto loud = finishedRun(0.5f, 3000);
    quiet->item->gain.store(0.5f);
    loud->item->gain.store(2.0f);
    renderer.replaceCurrent(quiet);
    renderer.replaceNext(loud);
    std::vector<float> out(4096, 0.0f);
    ASSERT_EQ(renderer.render(out.data(), 1000), 1000);
    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ(out[size_t(i)], 0.5f * 0.8f * 0.5f) << i;
    // 0.8 × 2 is above full scale.
    for (int i = 300; i < 1000; ++i)
        ASSERT_FLOAT_EQ(out[size_t(i)], 0.5f) << i;

    loud->item->gain.store(0.25f);
    ASSERT_EQ(renderer.render(out.data(), 1000), 1000);
    EXPECT_GT(out[0], 0.45f);
    for (int i = 1; i < ramp; ++i)
        ASSERT_LE(out[size_t(i)], out[size_t(i - 1)]) << i;
    EXPECT_FLOAT_EQ(out[size_t(ramp)], 0.5f * 0.8f * 0.25f);
}

// A fade asked for starts with the first frame that follows silence: a
// tenth of the level, then a tenth more every step (each step past its
// short move at its level), then the level. Asked while the music goes on
// without a break, it is dropped; ended, the level moves back at once.
TEST(VeskPlaybackRendererTest, AFadeInStepsFromTheFirstFrameAfterSilenceOnly)
{
    constexpr int kRate = 1000; // a frame a millisecond
    const int ramp = smoothRampFrames(kRate);
    constexpr int kStep = 35;
    VeskPlaybackRenderer renderer;
    renderer.configure(kRate, kChannels, 1000);
    renderer.setVolume(0.8f);
    renderer.fadeIn(10, 0.035);
    std::vector<float> out(1000, 0.0f);
    // Nothing to render yet: the fade waits for the music.
    ASSERT_EQ(renderer.render(out.data(), 100), 0);
    auto run = finishedRun(1.0f, 2000);
    renderer.replaceCurrent(run);
    ASSERT_EQ(renderer.render(out.data(), 500), 500);
    EXPECT_FLOAT_EQ(out[0], 0.08f);
    for (int step = 1; step <= 10; ++step) {
        for (int i = (step - 1) * kStep + (step > 1 ? ramp : 0); i < step * kStep; ++i)
            ASSERT_NEAR(out[size_t(i)], 0.08f * float(step), 1e-5f) << "step " << step << ", frame " << i;
    }
    for (int i = 10 * kStep; i < 500; ++i)
        ASSERT_NEAR(out[size_t(i)], 0.8f, 1e-5f) << i;

    // The music goes on: no fade.
    renderer.fadeIn(10, 0.035);
    ASSERT_EQ(renderer.render(out.data(), 100), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR(out[size_t(i)], 0.8f, 1e-5f) << i;

    // After a break (a run put in place), a fade ended on its way.
    renderer.fadeIn(10, 0.035);
    renderer.replaceCurrent(finishedRun(1.0f, 2000));
    ASSERT_EQ(renderer.render(out.data(), 50), 50);
    EXPECT_NEAR(out[49], 0.16f, 1e-5f);
    renderer.endFade();
    ASSERT_EQ(renderer.render(out.data(), 100), 100);
    for (int i = ramp; i < 100; ++i)
        ASSERT_NEAR(out[size_t(i)], 0.8f, 1e-5f) << i;
}
