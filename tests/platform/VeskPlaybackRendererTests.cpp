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
