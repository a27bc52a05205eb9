#include "state/AppStateTestSupport.h"

#include "podcasts/PodcastEpisode.h"
#include "podcasts/PodcastStore.h"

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
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("abc");
    written.close();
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
