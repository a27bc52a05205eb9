#include "AppStateTestSupport.h"

#include "playback/PlayerEngineTestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

// A queue of three tracks, cut from one continuous signal, plays through by
// itself in queue order; what reaches the output is that signal without a
// gap, and the last track stays current, paused at its start.
TEST(AppStatePlayback, AQueuePlaysThroughInOrderWithoutGaps)
{
    const QString alsaFolder = installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    AppState& state = *h.state;
    constexpr int kFrames[] = {15013, 20000, 12011};  // no codec frame boundary
    QList<Track> tracks;
    int firstFrame = 0;
    for (int i = 0; i < 3; ++i) {
        const QString path = makeToneFile(h.folder, QStringLiteral("t%1.flac").arg(i), kFrames[i], firstFrame);
        ASSERT_FALSE(path.isEmpty());
        tracks.append(trackFor(path));
        firstFrame += kFrames[i];
    }
    state.replaceQueue(tracks, std::nullopt);
    state.setVolume(1.0f);

    QList<qsizetype> started;
    QObject::connect(&state, &AppState::currentIndexChanged, [&] {
        if (state.currentIndex())
            started.append(*state.currentIndex());
    });
    state.playTrack(0);
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, kEngineTimeout));
    ASSERT_TRUE(waitUntil([&] { return started.size() == 3 && !state.isPlaying(); }, kEngineTimeout));
    EXPECT_EQ(started, (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(state.currentIndex(), 2);
    EXPECT_EQ(state.progress(), 0);
    EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage()->toStdString();

    h.state.reset();  // closes the output
    const std::vector<float> captured =
        trimmedSilence(readCapturedFloats(alsaFolder + QStringLiteral("/default-%1.wav").arg(kEngineTestRate)));
    const std::vector<float> source = trimmedSilence(makeSine(firstFrame, kEngineTestRate));
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}
