/*
 * Plays podcast episodes and radio stations over a queue that is already there, and checks how
 * that queue is set aside and brought back. The first three tests look at the state directly after
 * each call: the single stream track that stands in for the queue, the refusals, and the store's
 * shutdown. The last test runs a table of cases through the engine, an ALSA output, a loopback
 * HTTP server and a private bus. Each row builds a new harness but shares the server, the bus and
 * the flag that holds back answers, so flag and connection count are taken afresh per row.
 */
#include "state/AppStateTestSupport.h"
#include "state/StoredPlaybackState.h"

#include "playback/PlayerEngineTestSupport.h"

#include "state/queue/QueuePreferences.h"
#include "state/saved/SavedPlaybackState.h"

#include "playback/PlayerEngine.h"
#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "podcasts/PodcastEpisode.h"
#include "podcasts/PodcastStore.h"
#include "radio/InternetRadioStation.h"

#include "support/LoopbackHttpServer.h"
#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/WholeFile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <atomic>

using namespace vesk;
using namespace vesk::test;

namespace {

using test::storedPlaybackState;

// Builds an episode with the fixed id "id", so episodes in these tests differ by title, media
// address, duration and downloaded path. Without a downloaded path the episode has just its
// network address.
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
    // Index 1 rather than 0, so that the put-back below has to bring back the real position and
    // not merely start at the first track.
    state.replaceQueue(queue, 1);

    // The title carries outer spaces, a double space, a line break and two bracketed parts, and
    // the address an upper-case scheme, so one call shows how each is cleaned. The duration is
    // 3725 seconds: 3600 + 2 * 60 + 5, shown as 1:02:05.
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
    // The search term loses both bracketed parts, while the title shown to the user keeps them.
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
    // The first session went back through restoreQueueSnapshot directly, which does not count as
    // an "end session" call, and no session was running when this episode began. The zero is the
    // baseline for the count of one further down.
    EXPECT_EQ(h.services->count(QStringLiteral("end session")), 0);
    ASSERT_EQ(state.tracks().size(), 1);
    EXPECT_EQ(state.tracks()[0].id, QUrl::fromLocalFile(file).toString());
    EXPECT_EQ(state.tracks()[0].subtitle, QStringLiteral("Podcast"));
    // A downloaded episode has two forms: the track's id is the file URL, while the queue's path
    // snapshot holds the plain path.
    EXPECT_EQ(state.queue().pathSnapshot(), QStringList{file});

    // Another episode ends the running session first.
    state.sessions().playPodcastEpisode(episodeOf(QStringLiteral("Three"), QStringLiteral("https://cdn.example/g.mp3"), 59),
        QStringLiteral("My Show"));
    EXPECT_EQ(h.services->count(QStringLiteral("end session")), 1);
    // Under an hour the hour part is left out and the minutes are not padded: 59 seconds give
    // 0:59.
    EXPECT_EQ(state.tracks()[0].subtitle, QStringLiteral("My Show \u00B7 0:59"));
}

TEST(AppStatePodcastSession, RefusalsChangeNothing)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a")), 0);
    const QString file = h.folder + QStringLiteral("/a.flac");
    // A scheme other than HTTP, an HTTPS address without a host, and a file address. Each episode
    // also names a downloaded path, so the refusal rests on the media address even when a download
    // is recorded.
    for (const char* media : {"ftp://cdn.example/e.mp3", "https:///e.mp3", "file:///e.mp3"}) {
        state.sessions().playPodcastEpisode(episodeOf(QStringLiteral("x"), QString::fromLatin1(media), 1, file), QStringLiteral("S"));
        EXPECT_EQ(state.errorMessage(), TemporarySessions::kInvalidPodcastMediaMessage) << media;
        EXPECT_FALSE(state.isStreamingPodcast());
    }
    // The address below is a good one, so the scan is the reason left for refusing. The wait
    // message must also take the place of the invalid-media message from the loop.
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
    // The accessor gives the same store each time, so the reference taken before termination is
    // the one whose shutdown is checked afterwards.
    EXPECT_EQ(&store, &h.sessionStores().podcasts());
    h.state->prepareForTermination();
    EXPECT_TRUE(store.didShutdown());
}

// An episode or a station whose stream cannot be played has ended as its
// end would: the session is over, the queue it set aside is back with its
// track, position and playing state, the engine (and so the desktop's Now
// Playing) holds that track again, and the failure is told once. The
// user's last request while the stream still opens wins: a pause gives the
// queue back paused at its position, also to the state saved at a quit; a
// play after it gives the queue back as it was.
TEST(AppStateStreamSession, AStreamThatCannotPlayGivesTheQueueBack)
{
    // The ALSA configuration has to be in place before a harness in the loop opens its output.
    installOutputDeviceAlsaConfig();
    // The queue plays in real time, so what is heard runs ahead of the
    // whole-second reports as it does on a sound card.
    const RealtimeAlsaOutput output(44100);
    // A slow server keeps its answer while the test holds it.
    std::atomic<bool> holdAnswer = false;
    // Looks at the flag every 5 ms and also leaves the loop when pause() returns false, so a held
    // connection does not depend on the flag alone. Once let go, it answers 404 with an empty
    // body.
    LoopbackHttpServer server([&holdAnswer](LoopbackHttpServer::Connection& c) {
        while (holdAnswer.load() && c.pause(std::chrono::milliseconds(5))) {
        }
        c.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
    });
    ASSERT_TRUE(server.isListening());
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const QString serviceName = QStringLiteral("stream-session-service");
    const QString clientName = QStringLiteral("stream-session-client");
    enum class Start { missingEpisode, downloadedNonAudio, missingStation };
    // What the user asks for while the server holds its answer.
    enum class Request { none, pause, desktopPause, pauseThenPlay, pauseThenQuit };
    // One case of the table: what is started over the queue, whether the queue was playing at that
    // moment, and what is asked for while the stream opens.
    struct Row {
        const char* name;
        Start start;
        bool playing;
        QString message; // a part of the failure's text
        Request request = Request::none;
    };
    for (const Row& row : {Row{"episode answering 404, queue paused", Start::missingEpisode, false, QStringLiteral("404")},
             Row{"episode answering 404, queue playing", Start::missingEpisode, true, QStringLiteral("404")},
             Row{"downloaded episode that is not audio", Start::downloadedNonAudio, true, QString()},
             Row{"station answering 404", Start::missingStation, true, QStringLiteral("404")},
             Row{"slow 404 episode paused", Start::missingEpisode, true, QStringLiteral("404"), Request::pause},
             Row{"slow 404 station paused", Start::missingStation, true, QStringLiteral("404"), Request::pause},
             Row{"slow 404 episode paused from the desktop", Start::missingEpisode, true, QStringLiteral("404"),
                 Request::desktopPause},
             Row{"slow 404 station paused, then played", Start::missingStation, true, QStringLiteral("404"),
                 Request::pauseThenPlay},
             Row{"slow station paused, then the program quits", Start::missingStation, true, QString(),
                 Request::pauseThenQuit}}) {
        SCOPED_TRACE(row.name);
        // Set before the stream starts; otherwise the 404 could arrive before the row has made its
        // request.
        holdAnswer = row.request != Request::none;
        // The server counts connections over all rows, so a row has to compare with the count at
        // its own start.
        const int connectionsBefore = server.connectionCount();
        StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
        h.sessionServices->restoresQueue = true;
        AppState& state = *h.state;
        // Needed before the Pause call further down, which is addressed to this service on the
        // private bus.
        if (row.request == Request::desktopPause) {
            ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
        }
        QList<Track> queue;
        for (const QString& name : {QStringLiteral("a.flac"), QStringLiteral("b.flac")}) {
            // Ten seconds of tone per track, which leaves room to seek to 2.5 and play on without
            // reaching the end.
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
        } else {
            // What is heard runs ahead of the last whole-second report: the
            // queue set aside keeps the one, not the other.
            ASSERT_TRUE(waitUntil(
                [&] { return h.player().player().currentTime() > state.progress() + 0.3; }, kEngineTimeout));
        }
        // A playing queue is measured by the player's finer clock, a paused one by the state's own
        // progress.
        const double position = row.playing ? h.player().player().currentTime() : state.progress();
        // Where the queue was heard as the session started, a moment after
        // `position` was read.
        const auto isWhereItWasLeft = [&](double seconds) {
            // The lower margin is far smaller than the 0.3 seconds waited for above. With a report
            // of 3.0 and a clock at 3.32 the window is 3.31 to 3.57, so a queue given back at the
            // whole-second 3.0 fails.
            return seconds >= position - 0.01 && seconds <= position + 0.25;
        };
        ASSERT_GE(position, 2.45);
        ASSERT_LT(position, 6.0);  // well before the track's end

        QStringList messages;
        // Connected after the queue is already playing, so the list holds what the session and its
        // failure report. Clearing the message also emits the signal and is left out.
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
            // The file exists and can be read but holds HTML, so the failure comes from its
            // content and not from the network.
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
        // Holds directly after the start calls, with no waiting: the session is set up before the
        // stream's failure can be delivered.
        ASSERT_TRUE(state.isStreamingPodcast() || state.isStreamingRadio());
        // The playing state expected once the queue is back. It starts as the queue's own and
        // follows the requests made below.
        bool playing = row.playing;
        if (row.request != Request::none) {
            // The stream is still opening: its request waits at the server.
            ASSERT_TRUE(waitUntil([&] { return server.connectionCount() > connectionsBefore; }, kEngineTimeout));
            if (row.request == Request::desktopPause) {
                QDBusMessage pause = QDBusMessage::createMethodCall(QString::fromLatin1(VeskMprisService::kBusName),
                    QString::fromLatin1(VeskMprisService::kObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                    QStringLiteral("Pause"));
                // Service and client live in this process under two connection names. The call is
                // asynchronous because the service needs this thread to go on handling events,
                // which the wait below allows.
                QDBusPendingCall pending = QDBusConnection::connectToBus(bus.address(), clientName).asyncCall(pause);
                ASSERT_TRUE(waitUntil([&] { return pending.isFinished() && !state.isPlaying(); }, kEngineTimeout));
            } else {
                state.togglePlayPause();
            }
            ASSERT_FALSE(state.isPlaying());
            playing = false;
            // Two toggles cancel out, so the queue is expected back as it was before the stream.
            if (row.request == Request::pauseThenPlay) {
                state.togglePlayPause();
                ASSERT_TRUE(state.isPlaying());
                playing = row.playing;
            }
        }
        if (row.request == Request::pauseThenQuit) {
            // Termination comes while the answer is still held, so the state is saved with the
            // stream still opening. What is saved must be the queue's two paths and position, not
            // the stream, and the pause must show in wasPlaying.
            state.prepareForTermination();
            holdAnswer = false;
            const std::optional<PersistedPlaybackState> saved = storedPlaybackState(*h.preferences);
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->trackPaths, (QStringList{queue[0].id, queue[1].id}));
            EXPECT_EQ(saved->currentIndex, 1);
            EXPECT_PRED1(isWhereItWasLeft, saved->progress) << position;
            EXPECT_FALSE(saved->wasPlaying);
            continue;
        }
        holdAnswer = false;

        // The first message marks the failure as told. The session must be over and the queue back
        // by then, since the checks that follow do not wait.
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
        // Compares the intent to play, which is set at once; whether sound is really running is
        // waited for below.
        EXPECT_EQ(h.player().shouldPlayWhenReady(), playing);
        ASSERT_TRUE(h.player().nowPlayingInfo());
        EXPECT_EQ(h.player().nowPlayingInfo()->title, queue[1].title);
        EXPECT_TRUE(waitUntil([&] { return state.isPlaying() == playing && state.progress() >= position - 0.05; },
            kEngineTimeout));
        // A playing queue has moved on since the position was read, so a second of difference is
        // allowed. A paused one has to stand inside the narrow window.
        if (playing)
            EXPECT_NEAR(state.progress(), position, 1.0);
        else
            EXPECT_PRED1(isWhereItWasLeft, state.progress()) << position;

        // Said once, and not taken back by the queue's track as it starts.
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        // The 300 ms give a second report time to arrive. The last check of the row then finds the
        // message still set, so starting the queue's track did not clear it.
        ASSERT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(messages[0].contains(row.message)) << messages[0].toStdString();
        EXPECT_EQ(state.errorMessage(), messages[0]);
    }
    // Named bus connections belong to the whole process and outlive the harnesses, so they are
    // closed here by name.
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
}
