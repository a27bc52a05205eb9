#include "state/AppStateTestSupport.h"

#include "playback/PlayerEngineTestSupport.h"
#include "support/SampleComparison.h"
#include "playback/PlayerEngine.h"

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

    h.stop(); // closes the output
    const std::vector<float> captured =
        trimmedSilence(readCapturedFloats(alsaFolder + QStringLiteral("/default-%1.wav").arg(kEngineTestRate)));
    const std::vector<float> source = trimmedSilence(makeSine(firstFrame, kEngineTestRate));
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}

// A next track of a format the player does not open is converted ahead of its
// turn and queued in the player like any other: a FLAC followed by a WavPack
// file sounds as one signal.
TEST(AppStatePlayback, AConvertedNextTrackFollowsWithoutAGap)
{
    const QString alsaFolder = installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    h.preparer->preparesAudio = true;
    AppState& state = *h.state;
    constexpr int kFirstFrames = 30011; // no codec frame boundary
    constexpr int kSecondFrames = 20000;
    const QString first = makeToneFile(h.folder, QStringLiteral("a.flac"), kFirstFrames);
    const QString second = makeToneFile(h.folder, QStringLiteral("b.wv"), kSecondFrames, kFirstFrames,
        {QStringLiteral("-c:a"), QStringLiteral("wavpack")});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    state.replaceQueue({trackFor(first), trackFor(second)}, std::nullopt);
    state.setVolume(1.0f);

    QList<qsizetype> started;
    QObject::connect(&state, &AppState::currentIndexChanged, [&] {
        if (state.currentIndex())
            started.append(*state.currentIndex());
    });
    state.playTrack(0, false);
    ASSERT_TRUE(waitUntil([&] { return h.player().hasPreparedUpcomingItem(); }, kEngineTimeout));
    EXPECT_EQ(h.services->count(QStringLiteral("prepare upcoming audio ") + trackFor(second).id), 1);
    state.togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return started.size() == 2 && !state.isPlaying(); }, kEngineTimeout));
    EXPECT_EQ(started, (QList<qsizetype>{0, 1}));
    EXPECT_EQ(h.services->count(QStringLiteral("prepare audio ") + trackFor(second).id), 0);
    ASSERT_TRUE(h.player().currentTrack().has_value());
    EXPECT_TRUE(h.player().currentTrack()->url.toLocalFile().endsWith(QLatin1String(".caf")));
    EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage()->toStdString();

    h.stop(); // closes the output
    const std::vector<float> captured =
        trimmedSilence(readCapturedFloats(alsaFolder + QStringLiteral("/default-%1.wav").arg(kEngineTestRate)));
    const std::vector<float> source = trimmedSilence(makeSine(kFirstFrames + kSecondFrames, kEngineTestRate));
    ASSERT_EQ(captured.size(), source.size());
    EXPECT_LE(maxDifference(captured.data(), source.data(), source.size()), 1e-6f);
}
