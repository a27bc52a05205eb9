#include "state/AppStateTestSupport.h"

#include "playback/PlayerEngineTestSupport.h"

#include "playback/PlayerEngine.h"
#include "podcasts/PodcastEpisode.h"
#include "podcasts/PodcastStore.h"
#include "radio/InternetRadioStation.h"

#include "support/LoopbackHttpServer.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

PodcastEpisode episodeOf(const QString& title, const QString& media, std::optional<double> duration,
    std::optional<QString> downloaded = std::nullopt)
{
    return PodcastEpisode::make(QStringLiteral("id"), title, QUrl(media), std::nullopt, duration, QString(), false,
        std::move(downloaded));
}

} // namespace

TEST(AppStatePodcastSession, EpisodeReplacesTheQueueUntilStopped)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b"));
    state.replaceQueue(queue, 1);

    state.sessions().playPodcastEpisode(
        episodeOf(QStringLiteral("  Live  Set [2019]\n(Official Video) "), QStringLiteral("HTTPS://cdn.example/e.mp3"), 3725),
        QStringLiteral("My Show"));
    ASSERT_TRUE(state.isStreamingPodcast());
    ASSERT_TRUE(state.sessions().currentPodcastEpisode());
    ASSERT_EQ(state.tracks().size(), 1);
    const Track& stream = state.tracks()[0];
    EXPECT_EQ(stream.id, QStringLiteral("https://cdn.example/e.mp3"));
    EXPECT_EQ(stream.title, QStringLiteral("Live Set [2019] (Official Video)"));
    EXPECT_EQ(stream.subtitle, QStringLiteral("My Show \u00B7 1:02:05"));
    EXPECT_EQ(stream.artworkSearchTerm, QStringLiteral("Live Set"));
    EXPECT_EQ(state.queue().pathSnapshot(), QStringList{stream.id});
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_FALSE(state.errorMessage());

    // The state's own put-back brings the queue back.
    state.sessions().restoreQueueSnapshot(TemporarySession::podcast, false);
    EXPECT_FALSE(state.isStreamingPodcast());
    EXPECT_FALSE(state.sessions().currentPodcastEpisode());
    EXPECT_EQ(state.tracks().size(), 2);
    EXPECT_EQ(state.currentIndex(), 1);

    // A downloaded episode plays from its file; no podcast title and no
    // duration give the subtitle "Podcast".
    const QString file = h.folder + QStringLiteral("/episode.mp3");
    ASSERT_TRUE(test::writeWholeFile(file, "abc"));
    state.sessions().playPodcastEpisode(
        episodeOf(QStringLiteral("Two"), QStringLiteral("https://cdn.example/f.mp3"), std::nullopt, file), QString());
    EXPECT_EQ(h.services->count(QStringLiteral("end session")), 0);
    ASSERT_EQ(state.tracks().size(), 1);
    EXPECT_EQ(state.tracks()[0].id, QUrl::fromLocalFile(file).toString());
    EXPECT_EQ(state.tracks()[0].subtitle, QStringLiteral("Podcast"));
    EXPECT_EQ(state.queue().pathSnapshot(), QStringList{file});

    // Another episode ends the running session first.
    state.sessions().playPodcastEpisode(episodeOf(QStringLiteral("Three"), QStringLiteral("https://cdn.example/g.mp3"), 59),
        QStringLiteral("My Show"));
    EXPECT_EQ(h.services->count(QStringLiteral("end session")), 1);
    EXPECT_EQ(state.tracks()[0].subtitle, QStringLiteral("My Show \u00B7 0:59"));
}

TEST(AppStatePodcastSession, RefusalsChangeNothing)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a")), 0);
    const QString file = h.folder + QStringLiteral("/a.flac");
    for (const char* media : {"ftp://cdn.example/e.mp3", "https:///e.mp3", "file:///e.mp3"}) {
        state.sessions().playPodcastEpisode(episodeOf(QStringLiteral("x"), QString::fromLatin1(media), 1, file), QStringLiteral("S"));
        EXPECT_EQ(state.errorMessage(), TemporarySessions::kInvalidPodcastMediaMessage) << media;
        EXPECT_FALSE(state.isStreamingPodcast());
    }
    state.queueIntake().setScanning(true, QStringLiteral("busy"));
    state.sessions().playPodcastEpisode(episodeOf(QStringLiteral("x"), QStringLiteral("https://cdn.example/e.mp3"), 1), QString());
    EXPECT_EQ(state.errorMessage(), TemporarySessions::kPodcastWaitMessage);
    EXPECT_FALSE(state.isStreamingPodcast());
    EXPECT_EQ(state.tracks().size(), 1);
    state.queueIntake().setScanning(false, QString());
}

TEST(AppStatePodcastSession, TerminationShutsTheStoreDown)
{
    StateHarness h;
    PodcastStore& store = h.sessionStores().podcasts();
    EXPECT_EQ(&store, &h.sessionStores().podcasts());
    h.state->prepareForTermination();
    EXPECT_TRUE(store.didShutdown());
}

// An episode or a station whose stream cannot be played has ended as its
// end would: the session is over, the queue it set aside is back with its
// track, position and playing state, the engine (and so the desktop's Now
// Playing) holds that track again, and the failure is told once.
TEST(AppStateStreamSession, AStreamThatCannotPlayGivesTheQueueBack)
{
    installOutputDeviceAlsaConfig();
    LoopbackHttpServer server([](LoopbackHttpServer::Connection& c) {
        c.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
    });
    ASSERT_TRUE(server.isListening());
    enum class Start { missingEpisode, downloadedNonAudio, missingStation };
    struct Row {
        const char* name;
        Start start;
        bool playing;
        QString message; // a part of the failure's text
    };
    for (const Row& row : {Row{"episode answering 404, queue paused", Start::missingEpisode, false, QStringLiteral("404")},
             Row{"episode answering 404, queue playing", Start::missingEpisode, true, QStringLiteral("404")},
             Row{"downloaded episode that is not audio", Start::downloadedNonAudio, true, QString()},
             Row{"station answering 404", Start::missingStation, true, QStringLiteral("404")}}) {
        SCOPED_TRACE(row.name);
        StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
        h.sessionServices->restoresQueue = true;
        AppState& state = *h.state;
        QList<Track> queue;
        for (const QString& name : {QStringLiteral("a.flac"), QStringLiteral("b.flac")}) {
            const QString path = makeToneFile(h.folder, name, 10 * kEngineTestRate);
            ASSERT_FALSE(path.isEmpty());
            queue.append(trackFor(path));
        }
        state.replaceQueue(queue, std::nullopt);
        state.playTrack(1);
        ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, kEngineTimeout));
        state.seek(2.5);
        if (!row.playing) {
            state.togglePlayPause();
            ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kEngineTimeout));
        }
        const double position = state.progress();
        ASSERT_NEAR(position, 2.5, 0.5);

        QStringList messages;
        QObject::connect(&state, &AppState::errorMessageChanged, [&] {
            if (state.errorMessage())
                messages.append(*state.errorMessage());
        });
        switch (row.start) {
        case Start::missingEpisode:
            state.sessions().playPodcastEpisode(
                episodeOf(QStringLiteral("Gone"), server.url(QStringLiteral("/e.mp3")).toString(), 60), QStringLiteral("Show"));
            break;
        case Start::downloadedNonAudio: {
            const QString file = h.folder + QStringLiteral("/episode.mp3");
            ASSERT_TRUE(test::writeWholeFile(file, "<html>not audio</html>"));
            state.sessions().playPodcastEpisode(
                episodeOf(QStringLiteral("Broken"), QStringLiteral("https://cdn.example/e.mp3"), 60, file), QStringLiteral("Show"));
            break;
        }
        case Start::missingStation:
            state.startRadio(InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("Gone FM"),
                server.url(QStringLiteral("/live")), {}, {}, {}, {}, {}, {}, {}, false, QDateTime::currentDateTimeUtc()));
            break;
        }
        ASSERT_TRUE(state.isStreamingPodcast() || state.isStreamingRadio());

        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, kEngineTimeout));
        EXPECT_FALSE(state.isStreamingPodcast());
        EXPECT_FALSE(state.isStreamingRadio());
        EXPECT_FALSE(state.sessions().currentPodcastEpisode());
        EXPECT_FALSE(state.sessions().currentRadioStation());
        EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
        EXPECT_EQ(state.tracks(), queue);
        EXPECT_EQ(state.currentIndex(), 1);
        ASSERT_TRUE(h.player().currentTrack());
        EXPECT_EQ(h.player().currentTrack()->id, queue[1].id);
        EXPECT_EQ(h.player().shouldPlayWhenReady(), row.playing);
        ASSERT_TRUE(h.player().nowPlayingInfo());
        EXPECT_EQ(h.player().nowPlayingInfo()->title, queue[1].title);
        EXPECT_TRUE(waitUntil([&] { return state.isPlaying() == row.playing && state.progress() >= position - 0.05; },
            kEngineTimeout));
        EXPECT_NEAR(state.progress(), position, row.playing ? 1.0 : 0.05);

        // Said once, and not taken back by the queue's track as it starts.
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(messages[0].contains(row.message)) << messages[0].toStdString();
        EXPECT_EQ(state.errorMessage(), messages[0]);
    }
}
