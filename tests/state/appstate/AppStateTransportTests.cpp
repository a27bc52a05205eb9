#include "state/AppStateTestSupport.h"

#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/saved/SavedPlaybackState.h"

#include "library/MusicLibraryStore.h"
#include "platform/dbus/VeskMprisService.h"
#include "podcasts/PodcastEpisode.h"
#include "radio/InternetRadioStation.h"

#include "support/FfmpegTool.h"
#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"
#include "support/SineSignal.h"
#include "support/ToneFile.h"
#include "support/WavFiles.h"
#include "support/media/DecodedAudio.h"
#include "playback/PlayerEngine.h"
#include "playback/PlayerEngineTestSupport.h"
#include "platform/media/VeskMediaPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
#include <tuple>

using namespace vesk;
using namespace vesk::test;

namespace {

enum class Step { next, previous, trackEnd };

const char* stepName(Step step)
{
    switch (step) {
    case Step::next: return "next";
    case Step::previous: return "previous";
    case Step::trackEnd: return "track end";
    }
    return "";
}

} // namespace

// What follows each transport step, over queues with unavailable entries
// ("-") and repeated ids, with Up Next ids by name.
TEST(AppStateTransport, StepsPickTheNextPlayableEntry)
{
    struct Case {
        const char* queue;
        qsizetype current;
        RepeatMode repeat;
        const char* upNext;
        Step step;
        qsizetype expectedCurrent;
        bool expectPlaying;       // after the step, before the engine reports
        int expectedPendingUpNext;
    };
    const Case cases[] = {
        {"a b- c", 0, RepeatMode::off, "", Step::next, 2, true, 0},
        {"a b c", 2, RepeatMode::off, "", Step::next, 0, true, 0},        // Next always wraps
        {"a- b c", 2, RepeatMode::off, "", Step::next, 1, true, 0},
        {"a b- c", 2, RepeatMode::off, "", Step::previous, 0, true, 0},
        {"a b c-", 0, RepeatMode::off, "", Step::previous, 1, true, 0},
        {"a- b c-", 1, RepeatMode::off, "", Step::previous, 1, true, 0},  // replays the only one
        {"a b c", 2, RepeatMode::off, "", Step::trackEnd, 2, false, 0},   // end of the queue
        {"a b c", 2, RepeatMode::all, "", Step::trackEnd, 0, true, 0},
        {"a b c", 1, RepeatMode::one, "", Step::trackEnd, 1, true, 0},
        {"a b c", 2, RepeatMode::off, "a", Step::trackEnd, 0, true, 0},
        {"a b c", 1, RepeatMode::one, "a", Step::trackEnd, 1, true, 1},   // Up Next waits
        {"a b c", 1, RepeatMode::one, "a", Step::next, 0, true, 0},
        {"a b a c", 2, RepeatMode::off, "", Step::next, 3, true, 0},
        {"a b a c", 3, RepeatMode::off, "a", Step::next, 0, true, 0},     // first copy of the id
        {"a b- c", 0, RepeatMode::off, "b c", Step::next, 2, true, 0},   // unplayable entry skipped
        {"a b- c", 0, RepeatMode::off, "b x", Step::trackEnd, 2, true, 0},
        {"a b c", 1, RepeatMode::off, "a", Step::previous, 0, true, 1},   // stepping back ignores Up Next
    };
    for (const Case& c : cases) {
        StateHarness h;
        AppState& state = *h.state;
        // Up Next is filled while every named track is queued and playable;
        // then the queue of the case replaces them.
        const QString queue = QString::fromLatin1(c.queue);
        const QStringList upNext = QString::fromLatin1(c.upNext).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        state.replaceQueue(h.makeQueue(QString(queue).remove(QLatin1Char('-')) + QLatin1Char(' ') + upNext.join(QLatin1Char(' '))), std::nullopt);
        for (const QString& name : upNext)
            state.addToUpNext(*state.queue().firstTrackIndex({h.folder + QLatin1Char('/') + name + QStringLiteral(".flac")}));
        state.replaceQueue(h.makeQueue(queue), c.current);
        state.setRepeatMode(c.repeat);
        state.trackEnd().handlePlayingChanged(true);

        switch (c.step) {
        case Step::next: state.playNext(); break;
        case Step::previous: state.playPrevious(); break;
        case Step::trackEnd: state.trackEnd().handleTrackEnd(); break;
        }
        const std::string label = std::string(c.queue) + " from " + std::to_string(c.current) + " " + stepName(c.step);
        EXPECT_EQ(state.currentIndex(), c.expectedCurrent) << label;
        EXPECT_EQ(state.isPlaying(), c.expectPlaying) << label;
        EXPECT_EQ(qsizetype(state.pendingUpNextTrackIDs().size()), c.expectedPendingUpNext) << label;
        EXPECT_NE(state.errorMessage(), QueueTransport::kTrackUnavailableMessage) << label;
    }
}

TEST(AppStateTransport, ShufflePlaysEveryPlayableEntryOncePerCycle)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b c a d- e")), std::nullopt);
    state.setShuffleMode(true);
    state.resetShuffleQueue();
    state.playTrack(0);
    state.trackEnd().handlePlayingChanged(true);

    QList<qsizetype> played{0};
    for (int i = 0; i < 10 && state.isPlaying(); ++i) {
        state.trackEnd().handleTrackEnd();
        if (state.isPlaying())
            played.append(*state.currentIndex());
    }
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (QList<qsizetype>{0, 1, 2, 3, 5}));
    EXPECT_FALSE(state.isPlaying());  // repeat off: the cycle ended the queue

    // With repeat all the next end draws a new cycle.
    state.setRepeatMode(RepeatMode::all);
    state.trackEnd().handlePlayingChanged(true);
    const qsizetype last = *state.currentIndex();
    state.trackEnd().handleTrackEnd();
    EXPECT_TRUE(state.isPlaying());
    EXPECT_NE(state.currentIndex(), last);
}

// Shuffling with repeat all when every other entry is unplayable: the new
// cycle leaves the ended track out, so nothing follows, and the queue must
// end as it does without repeat instead of reading as playing forever.
TEST(AppStateTransport, TrackEndWithNothingToFollowStopsAlsoWithRepeatAll)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a- b c-")), 1);
    state.setShuffleMode(true);
    state.setRepeatMode(RepeatMode::all);
    state.resetShuffleQueue();
    state.trackEnd().handlePlayingChanged(true);
    h.services->calls.clear();

    state.trackEnd().handleTrackEnd();
    EXPECT_FALSE(state.isPlaying());
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(state.progress(), 0);
    EXPECT_TRUE(state.operations().playbackStateSave.isRunning());
}

TEST(AppStateTransport, AMissingFileBecomesUnavailableAndIsNotTestedAgain)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), 0);
    QFile::remove(h.folder + QStringLiteral("/b.flac"));

    state.playTrack(1);
    EXPECT_FALSE(state.tracks()[1].isAvailable);
    EXPECT_TRUE(state.hasMissingTracks());
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_FALSE(state.isPlaying());
    EXPECT_EQ(state.errorMessage(), QueueTransport::kTrackUnavailableMessage);

    // The file coming back changes nothing until the track is relinked.
    state.setErrorMessage(std::nullopt);
    h.makeQueue(QStringLiteral("b"));
    state.playTrack(1);
    EXPECT_FALSE(state.tracks()[1].isAvailable);
    EXPECT_EQ(state.errorMessage(), QueueTransport::kTrackUnavailableMessage);

    // Play/pause with an unplayable current track starts the first playable one.
    state.togglePlayPause();
    EXPECT_EQ(state.currentIndex(), 0);
}

TEST(AppStateTransport, FilesTheEngineCannotPlayAreConvertedFirst)
{
    StateHarness h;
    AppState& state = *h.state;
    QList<Track> tracks = h.makeQueue(QStringLiteral("a"));
    for (const char* name : {"b.wv", "c.DSF"}) {
        const QString path = h.folder + QLatin1Char('/') + QString::fromLatin1(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        tracks.append(stateTestTrack(path));
    }
    state.replaceQueue(tracks, std::nullopt);
    state.playTrack(1);
    state.playTrack(2);
    EXPECT_EQ(h.services->count(QStringLiteral("prepare audio ") + tracks[1].id), 1);
    EXPECT_EQ(h.services->count(QStringLiteral("prepare audio ") + tracks[2].id), 1);
    EXPECT_FALSE(h.player().currentTrack().has_value());
    EXPECT_TRUE(state.operations().preparedAudio.isRunning());

    state.playTrack(0);
    EXPECT_FALSE(state.operations().preparedAudio.isRunning());
    EXPECT_EQ(h.player().currentTrack()->id, tracks[0].id);
}

TEST(AppStateTransport, LibraryRecordsSetStartAndTrackVolume)
{
    struct Case {
        double customVolume;
        double startTime;
        std::optional<double> segmentStart;
        float expectedTrackVolume;
        double expectedStart;
    };
    const Case cases[] = {
        {5.0, 10.0, std::nullopt, 2.0f, 10.0},
        {-1.0, -3.0, std::nullopt, 0.0f, 0.0},
        {std::nan(""), std::numeric_limits<double>::infinity(), std::nullopt, 1.0f, 0.0},
        {0.5, 10.0, 42.0, 0.5f, 42.0},  // a CUE segment's start wins
    };
    for (const Case& c : cases) {
        StateHarness h;
        AppState& state = *h.state;
        state.setVolume(0.25f);
        QList<Track> tracks = h.makeQueue(QStringLiteral("a"));
        tracks[0].segmentStart = c.segmentStart;
        h.library().noteTracks({libraryTrackSource(tracks[0])}, {});
        LibraryTrackRecord record = *h.library().record(tracks[0].id);
        record.customVolume = c.customVolume;
        record.startTime = c.startTime;
        h.library().updateRecords({record});
        state.replaceQueue(tracks, std::nullopt);

        double reportedStart = -1;
        h.player().onProgressChanged = [&](double time, double) {
            if (reportedStart < 0)
                reportedStart = time;
        };
        state.playTrack(0);
        EXPECT_FLOAT_EQ(h.player().composedVolume(), std::min(1.0f, 0.25f * c.expectedTrackVolume))
            << c.customVolume;
        EXPECT_DOUBLE_EQ(reportedStart, c.expectedStart) << c.startTime;
    }
}

TEST(AppStateTransport, RemovingEntriesKeepsOrMovesTheCurrentTrack)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> tracks = h.makeQueue(QStringLiteral("a b c d e"));
    state.replaceQueue(tracks, std::nullopt);
    state.playTrack(3);
    state.toggleFavorite(0);
    state.toggleFavorite(4);
    state.addToUpNext(1);
    state.addToUpNext(4);

    state.removeTracks({0, 1});
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(state.favoriteTrackIDs(), QSet<QString>{tracks[4].id});
    EXPECT_EQ(state.upNextTrackIDs(), QStringList{tracks[4].id});

    // The playing current track: the one taking its place plays.
    state.trackEnd().handlePlayingChanged(true);
    state.removeTracks({1});
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(h.player().currentTrack()->id, tracks[4].id);
    EXPECT_TRUE(h.player().shouldPlayWhenReady());

    // The current last entry: the new last one becomes current.
    state.removeTracks({1});
    EXPECT_EQ(state.currentIndex(), 0);

    h.preferences->setString(QueuePreferences::kSavedPlaybackStateKey, QStringLiteral("saved"));
    state.removeTracks({0});
    EXPECT_TRUE(state.tracks().isEmpty());
    EXPECT_EQ(state.currentIndex(), std::nullopt);
    EXPECT_FALSE(state.isPlaying());
    EXPECT_FALSE(h.preferences->contains(QueuePreferences::kSavedPlaybackStateKey));
}

TEST(AppStateTransport, SeekingRepeatCyclingAndRestartingThePreviousTrack)
{
    StateHarness h;
    AppState& state = *h.state;
    QList<Track> tracks = h.makeQueue(QStringLiteral("a b"));
    tracks[1].segmentStart = 100.0;
    tracks[1].segmentEnd = 300.0;
    state.replaceQueue(tracks, 1);
    state.trackEnd().handlePlayerProgress(150, 0);
    ASSERT_EQ(state.duration(), 200);

    for (double target : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        state.seek(target);
        EXPECT_EQ(state.progress(), 50) << target;
    }
    state.seek(500);
    EXPECT_EQ(state.progress(), 200);

    // Previous restarts the current track after 3 s, and steps back at 3 s.
    state.trackEnd().handlePlayerProgress(103.01, 0);
    state.playPrevious();
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(state.progress(), 0);
    state.trackEnd().handlePlayerProgress(103.0, 0);
    state.playPrevious();
    EXPECT_EQ(state.currentIndex(), 0);

    QList<RepeatMode> modes;
    for (int i = 0; i < 3; ++i) {
        state.cycleRepeatMode();
        modes.append(state.repeatMode());
    }
    EXPECT_EQ(modes, (QList<RepeatMode>{RepeatMode::all, RepeatMode::one, RepeatMode::off}));
    EXPECT_EQ(h.preferences->stringValue(QueuePreferences::kRepeatModeKey), QStringLiteral("off"));
}

// The desktop's controls offer Play, Next and Previous exactly while the
// queue holds something playable, and a volume set there is the state's.
TEST(AppStateTransport, DesktopControlsFollowTheQueueAndTheVolume)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const QString serviceName = QStringLiteral("state-mpris-service");
    const QString clientName = QStringLiteral("state-mpris-client");
    {
        StateHarness h;
        AppState& state = *h.state;
        ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
        const VeskMprisService& mpris = *h.player().remoteCommandService();

        const struct {
            const char* queue;
            bool playable;
        } cases[] = {{"", false}, {"a- b-", false}, {"a- b", true}, {"a", true}, {"", false}};
        for (const auto& c : cases) {
            state.replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), std::nullopt);
            const VeskMprisCapabilities& can = mpris.capabilities();
            EXPECT_EQ(can.canPlay, c.playable) << "\"" << c.queue << "\"";
            EXPECT_EQ(can.canGoNext, c.playable) << "\"" << c.queue << "\"";
            EXPECT_EQ(can.canGoPrevious, c.playable) << "\"" << c.queue << "\"";
        }

        state.setVolume(0.5f);
        EXPECT_EQ(mpris.volume(), 0.5);
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
        QDBusMessage set = QDBusMessage::createMethodCall(QString::fromLatin1(VeskMprisService::kBusName),
            QString::fromLatin1(VeskMprisService::kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        set << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume")
            << QVariant::fromValue(QDBusVariant(0.25));
        client.asyncCall(set);
        ASSERT_TRUE(waitUntil([&] { return state.volume() == 0.25f; }));
        EXPECT_EQ(mpris.volume(), 0.25);
    }
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
}

// A current track whose file is gone is named on the desktop as the window
// shows it: paused, under its title, at the window's position and length;
// found missing when chosen, or by a start whose saved current track is gone
// (its folder renamed while Vesk was closed), also once a station or an
// episode that played in the queue's place has ended.
TEST(AppStateTransport, TheDesktopNamesAMissingCurrentTrackAsTheWindowShowsIt)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    enum class Session { none, radio, podcast };
    const struct {
        const char* what;
        bool restored;
        double position;
        double length;
        // A stream played in the queue's place, then ended.
        Session session = Session::none;
        // The file went while the stream played (the track was there and
        // paused before).
        bool goneDuringTheSession = false;
    } cases[] = {
        {"chosen while its file is gone", false, 0, 0},
        {"the restored current track, its file gone", true, 6.09, 30},
        {"a station ended while the current track's file is gone", true, 6.09, 30, Session::radio},
        {"an episode ended while the current track's file is gone", true, 6.09, 30, Session::podcast},
        {"a station ended after the current track was chosen while gone", false, 0, 0, Session::radio},
        {"a station ended after the current track's file went", false, 2, 4, Session::radio, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString serviceName = QStringLiteral("missing-current-service-%1").arg(round++);
        {
            StateHarness h;
            QList<Track> queue = h.makeQueue(QStringLiteral("a b"));
            if (c.goneDuringTheSession) {
                queue.clear();
                for (const char* name : {"/a.wav", "/b.wav"}) {
                    ASSERT_TRUE(writeSilentWav(h.folder + QLatin1String(name), 1, 8000, 32000));
                    queue.append(stateTestTrack(h.folder + QLatin1String(name)));
                }
            }
            if (c.restored) {
                PersistedPlaybackState saved;
                saved.trackPaths = {queue[0].id, queue[1].id};
                saved.currentIndex = 1;
                saved.currentTrackPath = queue[1].id;
                saved.progress = c.position;
                saved.duration = c.length;
                saved.savedAt = 9e8;
                h.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());
                ASSERT_TRUE(QFile::remove(queue[1].id));
                h.restart();
            }
            AppState& state = *h.state;
            ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
            const VeskMprisService& mpris = *h.player().remoteCommandService();
            if (c.restored) {
                state.scheduleRestoreSavedPlaybackState(false);
                ASSERT_TRUE(waitUntil([&] { return state.currentTrack() && !state.isRestorePending(); }));
            } else if (c.goneDuringTheSession) {
                state.replaceQueue(queue, std::nullopt);
                state.playTrack(1, false);
                state.seek(c.position);
                ASSERT_TRUE(waitUntil([&] {
                    return std::abs(state.progress() - c.position) < 0.01 && state.duration() > 0;
                }));
            } else {
                state.replaceQueue(queue, std::nullopt);
                ASSERT_TRUE(QFile::remove(queue[1].id));
                state.playTrack(1);
            }
            h.sessionServices->restoresQueue = true;
            // The watched folders mark the queue set aside.
            const auto fileGoes = [&] {
                if (c.goneDuringTheSession) {
                    ASSERT_TRUE(QFile::remove(queue[1].id));
                    state.watchedFolders().applyWatchedFolderChanges({{queue[1].id, false, false}});
                }
            };
            // Nothing answers at either address: each session is ended here
            // before its stream could fail.
            if (c.session == Session::radio) {
                state.startRadio(InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("Night FM"),
                    QUrl(QStringLiteral("http://127.0.0.1:9/live")), {}, {}, {}, {}, {}, std::nullopt, {}, false,
                    QDateTime::currentDateTimeUtc()));
                ASSERT_TRUE(state.isStreamingRadio());
                fileGoes();
                state.sessions().stopRadio(true);
            } else if (c.session == Session::podcast) {
                state.sessions().playPodcastEpisode(PodcastEpisode::make(QStringLiteral("id"), QStringLiteral("Episode"),
                    QUrl(QStringLiteral("http://127.0.0.1:9/e.mp3")), std::nullopt, 60, QString(), false, std::nullopt),
                    QStringLiteral("Show"));
                ASSERT_TRUE(state.isStreamingPodcast());
                fileGoes();
                state.sessions().stopPodcast(true);
            }
            ASSERT_FALSE(state.isStreamingRadio() || state.isStreamingPodcast());
            ASSERT_TRUE(state.currentTrack());
            EXPECT_EQ(state.currentTrack()->id, queue[1].id);
            EXPECT_FALSE(state.currentTrack()->isAvailable);
            EXPECT_FALSE(state.isPlaying());
            EXPECT_NEAR(state.progress(), c.position, 0.01);
            EXPECT_NEAR(state.duration(), c.length, 0.01);
            EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Paused);
            ASSERT_TRUE(mpris.metadata().has_value());
            EXPECT_FALSE(mpris.metadata()->title.isEmpty());
            EXPECT_EQ(mpris.metadata()->title, state.currentTrack()->title);
            EXPECT_EQ(mpris.metadata()->trackIdentity, state.currentTrack()->id);
            EXPECT_EQ(mpris.position(), std::llround(state.progress() * 1e6));
            EXPECT_EQ(mpris.metadata()->lengthMicroseconds, std::llround(state.duration() * 1e6));
        }
        QDBusConnection::disconnectFromBus(serviceName);
    }
}

// A seek from the desktop's controls (SetPosition, or Seek by an offset)
// goes through the queue's transport as one from the window does: once the
// request is handled the queue is at the new time, paused or playing,
// without waiting for the player's next report, and a quit then saves it.
TEST(AppStateTransport, DesktopSeeksMoveTheQueuePositionAtOnce)
{
    // The player runs in real time, so a playing track is still playing.
    installOutputDeviceAlsaConfig();
    const RealtimeAlsaOutput output(44100);
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const struct {
        const char* name;
        bool playing;
        bool byOffset;
        double seconds;
    } cases[] = {
        {"SetPosition paused", false, false, 50},
        {"Seek paused", false, true, 20},
        {"SetPosition playing", true, false, 40},
        {"Seek playing", true, true, 20},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString serviceName = QStringLiteral("seek-service-%1").arg(round);
        const QString clientName = QStringLiteral("seek-client-%1").arg(round++);
        {
            StateHarness h;
            AppState& state = *h.state;
            ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
            const VeskMprisService& mpris = *h.player().remoteCommandService();
            const QString path = h.folder + QStringLiteral("/long.wav");
            ASSERT_TRUE(writeSilentWav(path, 1, 8000, 8000 * 90));
            state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
            state.playTrack(0, c.playing);
            ASSERT_TRUE(waitUntil([&] { return mpris.capabilities().canSeek && state.isPlaying() == c.playing; },
                std::chrono::seconds(30)));

            const double before = state.progress();
            QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
            QDBusMessage request = QDBusMessage::createMethodCall(QString::fromLatin1(VeskMprisService::kBusName),
                QString::fromLatin1(VeskMprisService::kObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                c.byOffset ? QStringLiteral("Seek") : QStringLiteral("SetPosition"));
            if (!c.byOffset)
                request << QVariant::fromValue(QDBusObjectPath(veskMprisTrackObjectPath(mpris.metadata()->trackIdentity)));
            request << qlonglong(c.seconds * 1e6);
            QDBusPendingCall pending = client.asyncCall(request);
            ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
            // The service passed the request on before it answered.
            QCoreApplication::sendPostedEvents();

            const double moved = state.progress();
            EXPECT_NEAR(moved, c.byOffset ? before + c.seconds : c.seconds, c.playing ? 2.0 : 1e-6);
            state.prepareForTermination();
            const std::optional<QByteArray> stored = h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
            ASSERT_TRUE(stored.has_value());
            const VeskResult<PersistedPlaybackState> saved = PersistedPlaybackState::decode(*stored);
            ASSERT_TRUE(saved.ok());
            // What is heard: while playing, where the seek landed, within its
            // tolerance before the target.
            EXPECT_NEAR(saved->progress, moved, c.playing ? PlayerEngine::kSeekToleranceSeconds + 0.5 : 0.0);
            EXPECT_GE(saved->progress, moved - (c.playing ? PlayerEngine::kSeekToleranceSeconds : 0.0));
        }
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
    }
}

// A quit saves the position heard at that moment, to the frame rather than
// to the last whole-second report: while the music plays, and after a pause
// that stood a while, which the window shows too.
TEST(AppStateTransport, AQuitSavesThePositionHeard)
{
    constexpr int kRate = 44100;
    installOutputDeviceAlsaConfig();
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        const RealtimeAlsaOutput output(kRate, false);
        StateHarness h;
        AppState& state = *h.state;
        const QString path = h.folder + QStringLiteral("/long.wav");
        ASSERT_TRUE(writeSilentWav(path, 2, kRate, kRate * 20));
        state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
        state.playTrack(0, true);
        // Half-way between two whole-second reports.
        ASSERT_TRUE(waitUntil([&] { return h.player().player().currentTime() >= 1.5; }, std::chrono::seconds(30)));
        if (paused) {
            state.togglePlayPause();
            ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }));
        }
        const size_t heardFrames = (paused ? output.heardSizeOnceStill() : output.heard().size()) / 2;
        if (paused) {
            EXPECT_NEAR(state.progress(), double(heardFrames) / kRate, 0.01) << "the window shows another position";
        }
        state.prepareForTermination();
        const std::optional<QByteArray> stored = h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
        ASSERT_TRUE(stored.has_value());
        const VeskResult<PersistedPlaybackState> saved = PersistedPlaybackState::decode(*stored);
        ASSERT_TRUE(saved.ok());
        // Playing, the output goes on while the quit runs, until the engine stops.
        const double heardAfter = double(output.heard().size() / 2) / kRate;
        EXPECT_GE(saved->progress, double(heardFrames) / kRate - 0.01);
        EXPECT_LE(saved->progress, heardAfter + 0.01);
    }
}

// A pause pressed as the queue's first track ends, and a gapless join follows,
// holds: whether the end was heard before the pause reached the output or
// after, the queue moves on to the next track (under repeat one, to the
// first again), paused. Pressed from 70 ms
// before the join to the join, the pauses land around it (a pause reaches the
// output a period or two after it is pressed). FLAC and MP3 albums alike.
TEST(AppStateTransport, APauseAtAGaplessJoinHolds)
{
    constexpr int kRate = 44100;
    constexpr int kFirstFrames = kRate / 5 + 311;
    installOutputDeviceAlsaConfig();
    QStringList playedOn;
    for (const char* codec : {"flac", "libmp3lame"}) {
        if (codec != std::string_view("flac") && !ffmpegHasEncoder(QLatin1String(codec)))
            continue;
        const QString files = makeScratchFolder(QStringLiteral("join"));
        QList<Track> tracks;
        for (const auto& [name, first, frames] :
            {std::tuple{"a", 0, kFirstFrames}, std::tuple{"b", kFirstFrames, kRate / 2}}) {
            const QString path = files + QLatin1Char('/') + QLatin1String(name)
                + (codec == std::string_view("flac") ? QStringLiteral(".flac") : QStringLiteral(".mp3"));
            ASSERT_TRUE(encodeWithFfmpeg(makeSine(frames, kRate, 2, first), kRate, 2, path,
                {QStringLiteral("-c:a"), QLatin1String(codec)}));
            tracks.append(Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true));
        }
        // Under repeat one the join leads to the first track's own start
        // (for one codec: the join does not depend on it).
        for (const RepeatMode repeat : {RepeatMode::off, RepeatMode::one}) {
            if (repeat == RepeatMode::one && codec != std::string_view("flac"))
                continue;
            for (int offsetMs = -70; offsetMs <= 0; offsetMs += 10) {
                SCOPED_TRACE(::testing::Message() << codec << ", repeat " << rawValue(repeat).toStdString()
                                                  << ", pressed " << offsetMs << " ms after the join");
                const RealtimeAlsaOutput output(kRate, false);
                StateHarness h;
                AppState& state = *h.state;
                state.replaceQueue(tracks, std::nullopt);
                state.setRepeatMode(repeat);
                state.playTrack(0, true);
                ASSERT_TRUE(waitUntil([&] { return h.player().player().nextItem() != nullptr; },
                    std::chrono::seconds(30)));
                const int64_t pauseAt = kFirstFrames + int64_t(offsetMs) * kRate / 1000;
                ASSERT_TRUE(waitUntil([&] { return h.player().player().outputFramesPlayed() >= pauseAt; },
                    std::chrono::seconds(30)));
                state.togglePlayPause();
                const size_t heard = output.heardSizeOnceStill() / 2;
                // A pause undone plays again within a look or two at the
                // output once the end is handled.
                waitUntil([] { return false; }, std::chrono::milliseconds(200));
                const bool held =
                    !state.isPlaying() && !h.player().shouldPlayWhenReady() && output.heard().size() / 2 == heard;
                if (!held)
                    playedOn.append(QStringLiteral("%1 ms").arg((int64_t(heard) - kFirstFrames) * 1000 / kRate));
                EXPECT_FALSE(state.isPlaying());
                if (!held)
                    continue;
                // The window shows the heard position, in the track it lies in
                // (under repeat one the first track again).
                const bool inSecond = heard >= size_t(kFirstFrames);
                EXPECT_EQ(state.currentIndex(),
                    std::optional<qsizetype>(inSecond && repeat == RepeatMode::off ? 1 : 0));
                EXPECT_NEAR(state.progress(), double(int64_t(heard) - (inSecond ? kFirstFrames : 0)) / kRate, 0.005);
            }
        }
    }
    EXPECT_TRUE(playedOn.isEmpty()) << playedOn.size() << " pauses played on, heard at: "
                                    << playedOn.join(QStringLiteral(", ")).toStdString();
}

// Repeat one over a gapless album, through an output that cannot pause:
// after the track's last frame comes its own first frame, twice in a row,
// with no frame of the next track between. The track stays current, each
// start counts as a play, and the saved state keeps it. FLAC and MP3 alike,
// what is heard compared with the file as the media layer decodes it.
TEST(AppStateTransport, RepeatOneJoinsTheTrackToItsOwnStart)
{
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate + 311;
    constexpr size_t kThirdStartFrames = kRate / 4;
    installOutputDeviceAlsaConfig();
    for (const char* codec : {"flac", "libmp3lame"}) {
        if (codec != std::string_view("flac") && !ffmpegHasEncoder(QLatin1String(codec)))
            continue;
        SCOPED_TRACE(codec);
        const QString files = makeScratchFolder(QStringLiteral("repeat-one"));
        QList<Track> tracks;
        for (int i = 0; i < 3; ++i) {
            const QString path = files + QStringLiteral("/%1").arg(i + 1)
                + (codec == std::string_view("flac") ? QStringLiteral(".flac") : QStringLiteral(".mp3"));
            ASSERT_TRUE(encodeWithFfmpeg(makeSine(kFrames, kRate, 2, i * kFrames), kRate, 2, path,
                {QStringLiteral("-c:a"), QLatin1String(codec)}));
            tracks.append(Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true));
        }
        const std::vector<float> repeated = decodeAll(tracks[0].url.toLocalFile());
        const size_t length = repeated.size() / 2;
        ASSERT_GT(length, kThirdStartFrames);

        const RealtimeAlsaOutput output(kRate, false);
        StateHarness h;
        AppState& state = *h.state;
        h.library().noteTracks({libraryTrackSource(tracks[0])}, {});
        state.replaceQueue(tracks, std::nullopt);
        state.setVolume(1.0f);
        state.setRepeatMode(RepeatMode::one);
        state.playTrack(0, true);
        ASSERT_TRUE(waitUntil([&] { return output.heard().size() / 2 >= 2 * length + kThirdStartFrames; },
            std::chrono::seconds(30)));
        EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(0));
        ASSERT_TRUE(h.player().currentTrack().has_value());
        EXPECT_EQ(h.player().currentTrack()->id, tracks[0].id);
        EXPECT_TRUE(waitUntil([&] { return h.library().record(tracks[0].id)->playCount == 3; }))
            << h.library().record(tracks[0].id)->playCount << " plays counted";
        EXPECT_LT(state.progress(), 0.9);
        state.prepareForTermination();
        const std::optional<QByteArray> stored = h.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
        ASSERT_TRUE(stored.has_value());
        const VeskResult<PersistedPlaybackState> saved = PersistedPlaybackState::decode(*stored);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->currentIndex, std::optional<qint64>(0));

        const std::vector<float> heard = output.heard();
        for (size_t start = 0; start < 3; ++start) {
            SCOPED_TRACE(::testing::Message() << "start " << start + 1);
            const size_t from = start * length;
            const size_t frames = start < 2 ? length : kThirdStartFrames;
            ASSERT_GE(heard.size(), (from + frames) * 2);
            EXPECT_LE(maxDifference(heard.data() + from * 2, repeated.data(), frames * 2), 1e-6f);
        }
    }
}

// Repeat one on a track whose file is deleted while it plays (outside any
// watched folder, so only the player can notice): the track ends on its last
// frame and nothing of it follows; the window and the desktop then show the
// same thing, the missing track current and paused, under its title. The
// file goes well before the end, or in the last moments, between the
// once-a-second reports, when the output is about to hold the track's start
// again.
TEST(AppStateTransport, RepeatOneOfADeletedFileEndsOnItsLastFrame)
{
    constexpr int kRate = 44100;
    constexpr int kFrames = 3 * kRate + 311;
    installOutputDeviceAlsaConfig();
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const QString serviceName = QStringLiteral("deleted-repeat-service");
    for (const int deletedBeforeEnd : {kRate * 3 / 2, kRate * 35 / 100}) {
        SCOPED_TRACE(deletedBeforeEnd);
        {
            const QString files = makeScratchFolder(QStringLiteral("deleted-repeat"));
            const QString path = files + QStringLiteral("/once.flac");
            ASSERT_TRUE(encodeWithFfmpeg(makeSine(kFrames, kRate, 2), kRate, 2, path,
                {QStringLiteral("-c:a"), QStringLiteral("flac")}));
            const RealtimeAlsaOutput output(kRate, false);
            StateHarness h;
            AppState& state = *h.state;
            ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
            const VeskMprisService& mpris = *h.player().remoteCommandService();
            state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
            state.setVolume(1.0f);
            state.setRepeatMode(RepeatMode::one);
            state.playTrack(0, true);
            ASSERT_TRUE(waitUntil([&] { return h.player().player().nextItem() != nullptr; }, std::chrono::seconds(30)));
            ASSERT_TRUE(waitUntil([&] { return output.heard().size() / 2 >= size_t(kFrames - deletedBeforeEnd); },
                std::chrono::seconds(30)));
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(waitUntil([&] { return state.errorMessage().has_value(); }, std::chrono::seconds(30)));
            output.heardSizeOnceStill();
            // What an output writes while it waits is silence: the track's frames
            // end the sound, exactly.
            std::vector<float> played = output.heard();
            while (played.size() >= 2 && played[played.size() - 1] == 0.0f && played[played.size() - 2] == 0.0f)
                played.resize(played.size() - 2);
            EXPECT_EQ(played.size() / 2, size_t(kFrames))
                << "heard " << (int64_t(played.size() / 2) - kFrames) << " frames past the end";
            const std::vector<float> source = makeSine(kFrames, kRate, 2);
            const size_t compared = std::min(played.size(), source.size());
            EXPECT_LE(maxDifference(played.data(), source.data(), compared), 1e-6f);

            EXPECT_EQ(state.errorMessage(), QueueTransport::kTrackUnavailableMessage);
            EXPECT_FALSE(state.isPlaying());
            ASSERT_TRUE(state.currentTrack().has_value());
            EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Paused);
            ASSERT_TRUE(mpris.metadata().has_value());
            EXPECT_EQ(mpris.metadata()->title, state.currentTrack()->title);
            EXPECT_EQ(mpris.metadata()->trackIdentity, state.currentTrack()->id);
        }
        QDBusConnection::disconnectFromBus(serviceName);
    }
}

// "Set A/B at Current" marks the position heard at the press, between the
// once-a-second reports, whether the track plays or stands paused. Each
// frame of the file carries its own number, so that what is heard tells the
// place in the file whatever the loop made of the order.
TEST(AppStateTransport, LoopMarkersAreSetWhereTheMusicIsHeard)
{
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 20;
    installOutputDeviceAlsaConfig();
    const RealtimeAlsaOutput output(kRate, false);
    StateHarness h;
    AppState& state = *h.state;
    const QString path = h.folder + QStringLiteral("/numbered.wav");
    std::vector<short> numbered(size_t(kFrames) * 2);
    for (int frame = 0; frame < kFrames; ++frame) {
        numbered[size_t(frame) * 2] = short(frame & 0x7fff);
        numbered[size_t(frame) * 2 + 1] = short(frame >> 15);
    }
    ASSERT_TRUE(writeInt16Wav(path, 2, kRate, numbered));
    // The place in the file of the last frame heard, in seconds.
    auto heardAt = [&](const std::vector<float>& heard) {
        if (heard.size() < 2)
            return 0.0;
        const long low = std::lround(heard[heard.size() - 2] * 32768.0f);
        const long high = std::lround(heard[heard.size() - 1] * 32768.0f);
        return double(low + (high << 15) + 1) / kRate;
    };
    state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
    state.setVolume(1.0f);
    state.playTrack(0, true);
    const struct {
        const char* name;
        double at;
        bool paused;
        bool isStart;
    } presses[] = {{"A playing", 1.3, false, true}, {"B playing", 2.45, false, false},
        {"A paused", 3.7, true, true}, {"B paused", 4.85, true, false}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        if (press.paused && !state.isPlaying())
            state.togglePlayPause();
        ASSERT_TRUE(waitUntil([&] { return heardAt(output.heard()) >= press.at; }, std::chrono::seconds(30)));
        double before = heardAt(output.heard());
        if (press.paused) {
            state.togglePlayPause();
            output.heardSizeOnceStill();
            before = heardAt(output.heard());
        }
        if (press.isStart)
            state.setABLoopStart();
        else
            state.setABLoopEnd();
        const double after = heardAt(output.heard());
        const std::optional<double> marker = press.isStart ? state.abLoopStart() : state.abLoopEnd();
        ASSERT_TRUE(marker.has_value());
        EXPECT_GE(*marker, before - 0.01);
        EXPECT_LE(*marker, after + 0.01);
        if (!press.isStart) {
            // The next A goes after this B, which would drop it.
            state.clearABLoop();
        }
    }
}

// A fresh start of the track removes its markers: under repeat one, with
// A alone (the loop never closes), and with B pressed in the track's last
// moments, after the output already holds its start again.
TEST(AppStateTransport, ARepeatOneRestartClearsTheLoopMarkers)
{
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate + 311;
    installOutputDeviceAlsaConfig();
    for (const double bBeforeEnd : {-1.0, 0.06}) {
        SCOPED_TRACE(bBeforeEnd < 0 ? "A alone" : "B in the last 60 ms");
        const RealtimeAlsaOutput output(kRate, false);
        StateHarness h;
        AppState& state = *h.state;
        const QString path = h.folder + QStringLiteral("/short.flac");
        ASSERT_TRUE(encodeWithFfmpeg(makeSine(kFrames, kRate, 2), kRate, 2, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}));
        state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
        state.setRepeatMode(RepeatMode::one);
        state.playTrack(0, true);
        ASSERT_TRUE(waitUntil([&] { return h.player().player().nextItem() != nullptr; }, std::chrono::seconds(30)));
        ASSERT_TRUE(waitUntil([&] { return output.heard().size() / 2 >= size_t(kRate / 4); },
            std::chrono::seconds(30)));
        state.setABLoopStart();
        ASSERT_TRUE(state.abLoopStart().has_value());
        if (bBeforeEnd > 0) {
            ASSERT_TRUE(waitUntil([&] {
                return output.heard().size() / 2 >= size_t(kFrames - int(bBeforeEnd * kRate));
            }, std::chrono::seconds(30)));
            state.setABLoopEnd();
            ASSERT_TRUE(state.abLoopEnd().has_value());
        }
        // The track's start heard again, well past the end.
        ASSERT_TRUE(waitUntil([&] { return output.heard().size() / 2 >= size_t(kFrames + kRate / 2); },
            std::chrono::seconds(30)));
        EXPECT_FALSE(state.abLoopStart().has_value());
        EXPECT_FALSE(state.abLoopEnd().has_value());
        EXPECT_FALSE(h.player().abLoopStart().has_value());
        EXPECT_FALSE(h.player().abLoopEnd().has_value());
        EXPECT_TRUE(state.isPlaying());
        EXPECT_LT(state.progress(), 0.9);
    }
}

// Next pressed as a track repeated by Repeat One wraps to its own start,
// from a little before the wrap to a little after it, for a file and for a
// CUE image's track: what is heard is cut where Next was pressed (a few
// milliseconds on, as the output gives up what it holds), and the next track
// follows from its first frame, with nothing of the repeated lap beyond
// what had been heard by then.
TEST(AppStateTransport, NextAtARepeatOneWrapCutsAtOnce)
{
    constexpr int kRate = kEngineTestRate;
    constexpr int kChannels = kEngineTestChannels;
    constexpr size_t kNextFrames = kRate / 5;
    // How far past what was heard at the press the cut may land: the writer
    // acts at its next turn and leaves itself a few milliseconds.
    constexpr size_t kCutLeewayFrames = size_t(kRate) * 40 / 1000;
    installOutputDeviceAlsaConfig();
    const QString files = makeScratchFolder(QStringLiteral("next-at-wrap"));
    for (const bool cue : {false, true}) {
        // Stretches of the reference sine (its tones repeat every second)
        // whose starts tell them apart: the next track's lies where the
        // first's has no frame. The image's tracks are 0.6 s each.
        const int frames = cue ? 45 * (kRate / VeskCueIndex::kFramesPerSecond) : kRate * 6 / 10 + 311;
        const int from[] = {0, cue ? frames : 5 * kRate + kRate * 7 / 10};
        QList<Track> tracks;
        if (cue) {
            const QString image = makeToneFile(files, QStringLiteral("image.flac"), 3 * frames);
            ASSERT_FALSE(image.isEmpty());
            tracks = {cueImageTrack(image, 1, 0, 45), cueImageTrack(image, 2, 45, 90)};
        } else {
            for (int i = 0; i < 2; ++i) {
                const QString path = makeToneFile(files, QStringLiteral("%1.flac").arg(i), frames, from[i]);
                ASSERT_FALSE(path.isEmpty());
                tracks.append(trackFor(path));
            }
        }
        std::vector<std::vector<float>> sources;
        for (int i = 0; i < 2; ++i)
            sources.push_back(makeSine(frames, kRate, kChannels, from[i]));
        for (const int offsetMs : {-45, -20, -8, -3, 0, 2, 5, 10, 20}) {
            SCOPED_TRACE(::testing::Message() << (cue ? "CUE track" : "file") << ", Next " << offsetMs
                                              << " ms after the wrap");
            const RealtimeAlsaOutput output(kRate);
            StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
            AppState& state = *h.state;
            state.replaceQueue(tracks, std::nullopt);
            state.setRepeatMode(RepeatMode::one);
            state.setVolume(1.0f);
            state.playTrack(0);
            const VeskMediaPlayer& player = h.player().player();
            const int64_t pressAt = frames + int64_t(offsetMs) * kRate / 1000;
            ASSERT_TRUE(waitUntil([&] { return player.outputFramesPlayed() >= pressAt - kRate / 20; }, kEngineTimeout));
            ASSERT_NE(player.nextItem(), nullptr) << "the lap was not ready well before the wrap";
            // Up to the press without letting the player report the wrap.
            const auto deadline = std::chrono::steady_clock::now() + kEngineTimeout;
            while (player.outputFramesPlayed() < pressAt && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const size_t heardAtPress = output.heard().size() / kChannels;
            state.playNext();
            ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kChannels >= heardAtPress + kRate / 2; },
                kEngineTimeout));
            EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(1));
            h.stop();
            const std::vector<float> heard = output.heard();
            const auto matches = [&](size_t at, size_t track, size_t first, size_t count) {
                return (at + count) * kChannels <= heard.size() && (first + count) * kChannels <= sources[track].size()
                    && maxDifference(heard.data() + at * kChannels, sources[track].data() + first * kChannels,
                           count * kChannels) <= 1e-6f;
            };
            // The track as it played, then what the wrap had begun of it
            // again, then silence while the next track opens, then the next
            // track from its first frame.
            size_t cut = 0;
            while (cut < size_t(frames) && matches(cut, 0, cut, 1))
                ++cut;
            size_t lap = 0;
            if (cut == size_t(frames)) {
                while (!matches(cut + lap, 1, 0, 64) && matches(cut + lap, 0, lap, 1))
                    ++lap;
            }
            size_t next = cut + lap;
            while (next < heard.size() / kChannels && heard[next * kChannels] == 0.0f
                && heard[next * kChannels + 1] == 0.0f && !matches(next, 1, 0, 64))
                ++next;
            EXPECT_LE(cut + lap, heardAtPress + kCutLeewayFrames)
                << "heard on for " << cut + lap - heardAtPress << " frames after Next (" << lap << " of the lap)";
            EXPECT_TRUE(matches(next, 1, 0, kNextFrames))
                << "the next track was not heard from its first frame after the cut, at frame " << next;
        }
    }
}
