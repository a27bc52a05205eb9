#include "platform/media/VeskMediaPlayer.h"

#include "support/FfmpegTool.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using vesk::VeskMediaPlayer;
using vesk::VeskPlayerItem;

namespace {

constexpr int kRate = 44100;
constexpr int kDeviceRate = 48000;
constexpr int kChannels = 2;

// Frames from the first to the last sample that is not silent.
int64_t soundingFrames(const std::vector<float>& interleaved)
{
    const size_t frames = interleaved.size() / kChannels;
    auto silent = [&](size_t frame) {
        return std::fabs(interleaved[frame * kChannels]) < 1e-4f && std::fabs(interleaved[frame * kChannels + 1]) < 1e-4f;
    };
    size_t first = 0;
    while (first < frames && silent(first))
        ++first;
    size_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    return int64_t(last - first);
}

// Through ALSA's plug layer converting 44.1 kHz to 48 kHz in front of an
// output that takes frames in real time, items end as they do elsewhere,
// whatever their length, and are heard to their last frame: the converter
// passes frames on in whole periods only, so an item's tail would otherwise
// stay in it and the item would never end.
TEST(PlayerRealtimeOutputTest, ItemsEndAndAreHeardWholeThroughARateConvertingOutput)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("realtime"));
    // Lengths that leave the converter a part of a period, and one shorter
    // than a period.
    for (const int frames : {kRate + 4321, 777}) {
        SCOPED_TRACE(frames);
        const QString path = folder + QStringLiteral("/tone-%1.flac").arg(frames);
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(vesk::test::makeSine(frames, kRate), kRate, kChannels, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}));
        vesk::test::RealtimeAlsaOutput output(kDeviceRate);
        auto player = std::make_unique<VeskMediaPlayer>();
        VeskPlayerItem item(QUrl::fromLocalFile(path));
        bool ended = false;
        QObject::connect(player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&](VeskPlayerItem* done) {
            ended = done == &item;
        });
        player->replaceCurrentItem(&item);
        player->play();
        const auto length = std::chrono::milliseconds(int64_t(frames) * 1000 / kRate);
        EXPECT_TRUE(vesk::test::waitUntil([&] { return ended; }, length + std::chrono::seconds(10)));
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_NEAR(player->currentTime(), double(frames) / kRate, 1e-3);
        player.reset();

        const int64_t expected = int64_t(frames) * kDeviceRate / kRate;
        // The converter's filter rings on for a few frames after the last one.
        EXPECT_NEAR(double(soundingFrames(output.captured())), double(expected), 100.0);
    }
}

} // namespace
