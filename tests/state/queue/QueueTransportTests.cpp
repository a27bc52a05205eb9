#include "state/queue/QueueTransport.h"

#include "state/queue/ABLoop.h"
#include "state/queue/QueueNavigation.h"
#include "state/queue/TrackEnd.h"

#include "state/StateTestTracks.h"
#include "library/LibraryTrackRecord.h"
#include "playback/PlayerEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

using namespace vesk;
using test::stateTestTrack;

namespace {

// A queue of real files (those named in `missing` are never written) with
// its navigation, A-B loop, track end and transport, over a host that
// records the effects that reach the engine, the artwork and the saves, in
// order.
struct Transport : QueueNavigation::Host, ABLoop::Host, TrackEnd::Host, QueueTransport::Host {
    QTemporaryDir folder;
    PlaybackQueue queue;
    VeskOperationSlot cueQueueBuild;
    QueueNavigation navigation{*this, queue};
    ABLoop abLoop{*this};
    TrackEnd trackEnd{*this, queue, navigation};
    QueueTransport transport{*this, queue, navigation, trackEnd, abLoop, cueQueueBuild};
    RepeatMode repeat = RepeatMode::off;
    QSet<QString> favorites;
    std::optional<QString> error;
    QStringList calls;
    // The output played the current track's end, not reported yet.
    bool endHeard = false;
    // The track whose audio followed the end in the output, by name.
    std::optional<QString> following;

    explicit Transport(const QStringList& names, const QStringList& missing = {})
    {
        QList<Track> tracks;
        for (const QString& name : names) {
            const QString path = folder.filePath(name + QStringLiteral(".flac"));
            if (!missing.contains(name)) {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
            }
            tracks.append(stateTestTrack(path));
            favorites.insert(path);
        }
        transport.replaceQueue(tracks, std::nullopt);
        calls.clear();
    }
    static QString name(const Track& track) { return QFileInfo(track.url.toLocalFile()).baseName(); }
    QString currentName() const { return queue.currentTrack() ? name(*queue.currentTrack()) : QString(); }

    // QueueNavigation::Host, ABLoop::Host, TrackEnd::Host
    bool shuffleMode() const override { return false; }
    void tracksDidChange(bool content, bool availability) override { transport.tracksDidChange(content, availability); }
    void refreshUpcomingTrackPreparation() override {}
    double progress() const override { return transport.progress(); }
    std::optional<Track> currentTrack() const override { return queue.currentTrack(); }
    void setEngineABLoop(std::optional<double>, std::optional<double>) override {}
    bool isPlaying() const override { return transport.isPlaying(); }
    void setProgressValue(double seconds) override { transport.setProgressValue(seconds); }
    void setDurationValue(double seconds) override { transport.setDurationValue(seconds); }
    void setIsPlayingValue(bool playing) override { transport.setIsPlayingValue(playing); }
    void persistProgressIfNeeded(double) override {}
    void countPlay(const QString&) override {}
    void pausePlayer() override {}
    void playTrack(qsizetype index, bool playing) override { transport.playTrack(index, playing); }
    bool endStreamSession() override { return false; }
    bool outputHoldsTrackEnd() const override { return false; }
    std::optional<QString> trackFollowingTheEnd() const override
    {
        for (const Track& track : queue.tracks()) {
            if (following == name(track))
                return track.id;
        }
        return std::nullopt;
    }
    void changeWhatFollowsTheEndOnlyInTime() override {}

    // QueueTransport::Host
    RepeatMode repeatMode() const override { return repeat; }
    void setRepeatMode(RepeatMode mode) override { repeat = mode; }
    std::optional<LibraryTrackRecord> libraryRecord(const QString&) const override { return std::nullopt; }
    void setTracksValue(QList<Track> tracks) override { queue.setTracks(std::move(tracks)); }
    void setCurrentIndexValue(std::optional<qsizetype> index) override { queue.setCurrentIndex(index); }
    void notifyTracksChanged() override { calls.append(QStringLiteral("tracks")); }
    void notifyCurrentIndexChanged() override { calls.append(QStringLiteral("current")); }
    void setErrorMessage(const std::optional<QString>& message) override { error = message; }
    void removeFavorites(const QSet<QString>& ids) override { favorites -= ids; }
    bool loadCurrentTrack(const Track& track, bool autoplay, double start, float) override
    {
        calls.append(QStringLiteral("load %1 %2 at %3").arg(name(track), autoplay ? "playing" : "paused").arg(start));
        return false;
    }
    void refreshCurrentArtwork(const Track&) override {}
    void resetCurrentArtwork() override { calls.append(QStringLiteral("no artwork")); }
    void schedulePlaybackStateSave() override { calls.append(QStringLiteral("save")); }
    void clearSavedPlaybackState() override { calls.append(QStringLiteral("clear save")); }
    void cancelIndexBuilds() override {}
    void stopPlayer() override { calls.append(QStringLiteral("stop")); }
    void stopPlayerAtUnplayableTrack(const Track& track) override
    {
        calls.append(QStringLiteral("stop at %1").arg(name(track)));
    }
    void togglePlayerPlayPause() override { calls.append(QStringLiteral("toggle")); }
    void seekPlayer(double seconds) override { calls.append(QStringLiteral("seek %1").arg(seconds)); }
    void reportHeardTrackEnd() override
    {
        if (std::exchange(endHeard, false))
            trackEnd.handleTrackEnd();
    }
    void setRemoteQueueAbilities(const RemoteQueueAbilities&) override {}
};

} // namespace

// Previous restarts the current track once it has played past the
// threshold (at its segment's start in the file), and goes back to the
// entry before it until then.
TEST(QueueTransport, previousRestartsOrGoesBackByPosition)
{
    struct Case {
        const char* name;
        std::optional<double> segmentStart;
        double progress;
        QStringList calls;
        const char* current;
    };
    const Case cases[] = {
        {"past the threshold", std::nullopt, 3.5, {"seek 0", "save"}, "b"},
        {"a segment past the threshold", 40.0, 10, {"seek 40", "save"}, "b"},
        {"at the threshold", std::nullopt, QueueNavigation::kRestartThresholdSeconds, {"load a playing at 0", "save"},
            "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transport t({QStringLiteral("a"), QStringLiteral("b")});
        if (c.segmentStart) {
            Track segment = t.queue.tracks()[1];
            segment.segmentStart = c.segmentStart;
            t.queue.replaceTrack(1, segment);
        }
        t.transport.playTrack(1);
        t.transport.setProgressValue(c.progress);
        t.calls.clear();
        t.transport.playPrevious();
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(t.currentName(), QLatin1String(c.current));
    }
}

// A seek is one in the track the window shows. Where the output has played
// that track's end already, not reported yet, the end is reported first:
// a seek in a track that is over by then is dropped, not applied to the
// track that followed it; one in a track that began again (Repeat One)
// holds. Previous restarts the track heard, as ever.
TEST(QueueTransport, aSeekAppliesToTheTrackTheWindowShows)
{
    struct Case {
        const char* name;
        bool endHeard;
        RepeatMode repeat;
        bool previous; // Previous past the restart threshold, not a seek to 5 s
        QStringList calls;
        const char* current;
    };
    const Case cases[] = {
        {"the end not heard yet", false, RepeatMode::off, false, {"seek 5", "save"}, "b"},
        {"the next track began", true, RepeatMode::off, false, {"load c playing at 0", "save"}, "c"},
        {"the track began again", true, RepeatMode::one, false, {"load b playing at 0", "save", "seek 5", "save"}, "b"},
        {"previous as the next track began", true, RepeatMode::off, true, {"seek 0", "save"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transport t({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        t.repeat = c.repeat;
        t.transport.playTrack(1);
        t.transport.setIsPlayingValue(true);
        t.transport.setProgressValue(9.9);
        t.calls.clear();
        t.endHeard = c.endHeard;
        if (c.previous)
            t.transport.playPrevious();
        else
            t.transport.seek(5);
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(t.currentName(), QLatin1String(c.current));
    }
}

// Removing the current entry loads the one now at its place, playing only
// if the removed one was; removing every entry stops and forgets the save.
TEST(QueueTransport, removingTheCurrentEntryPlaysTheNextInPlace)
{
    for (const bool wasPlaying : {true, false}) {
        SCOPED_TRACE(wasPlaying);
        Transport t({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        t.transport.playTrack(1);
        t.transport.setIsPlayingValue(wasPlaying);
        const QString removedID = t.queue.tracks()[1].id;
        t.calls.clear();
        t.transport.removeTracks({1});
        EXPECT_EQ(t.calls, (QStringList{QStringLiteral("tracks"), QStringLiteral("current"),
                               QStringLiteral("load c %1 at 0").arg(wasPlaying ? "playing" : "paused"),
                               QStringLiteral("save"), QStringLiteral("save")}));
        EXPECT_EQ(t.currentName(), QStringLiteral("c"));
        EXPECT_FALSE(t.favorites.contains(removedID));
    }

    Transport t({QStringLiteral("a")});
    t.transport.playTrack(0);
    t.transport.setIsPlayingValue(true);
    t.calls.clear();
    t.transport.removeTracks({0});
    EXPECT_EQ(t.calls, (QStringList{QStringLiteral("tracks"), QStringLiteral("current"), QStringLiteral("no artwork"),
                           QStringLiteral("stop"), QStringLiteral("clear save")}));
    EXPECT_FALSE(t.transport.isPlaying());
    EXPECT_FALSE(t.transport.hasPlayableTracks());
}

// A file gone from disk is marked unavailable when it is asked to play:
// the player stops at that entry, which it names as current, with the
// unavailable sentence, and loads nothing.
TEST(QueueTransport, aMissingFileStopsWithTheUnavailableSentence)
{
    Transport t({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b")});
    t.transport.playTrack(0);
    t.transport.setIsPlayingValue(true);
    EXPECT_FALSE(t.transport.hasMissingTracks());
    t.calls.clear();

    t.transport.playTrack(1);
    EXPECT_EQ(t.calls, (QStringList{QStringLiteral("tracks"), QStringLiteral("save"), QStringLiteral("no artwork"),
                           QStringLiteral("stop at b")}));
    EXPECT_EQ(t.error, QueueTransport::kTrackUnavailableMessage);
    EXPECT_EQ(t.currentName(), QStringLiteral("b"));
    EXPECT_FALSE(t.queue.tracks()[1].isAvailable);
    EXPECT_FALSE(t.transport.isPlaying());
    EXPECT_TRUE(t.transport.hasMissingTracks());
    EXPECT_TRUE(t.transport.hasPlayableTracks());
}

// The next track's file deleted as the current track ends: where the output
// has joined that track's audio (opened ahead) to the end, it is heard
// already and plays on as the current track; otherwise the end stops at it
// as at any missing file.
TEST(QueueTransport, aMissingFileHeardAfterTheEndPlaysOn)
{
    const struct {
        const char* name;
        std::optional<QString> following;
        QStringList calls;
    } cases[] = {
        {"followed by it", QStringLiteral("b"), {QStringLiteral("load b playing at 0"), QStringLiteral("save")}},
        {"followed by nothing", std::nullopt,
            {QStringLiteral("tracks"), QStringLiteral("save"), QStringLiteral("no artwork"), QStringLiteral("stop at b")}},
        {"followed by another track", QStringLiteral("c"),
            {QStringLiteral("tracks"), QStringLiteral("save"), QStringLiteral("no artwork"), QStringLiteral("stop at b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transport t({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("b")});
        t.transport.playTrack(0);
        t.transport.setIsPlayingValue(true);
        t.calls.clear();
        t.following = c.following;
        t.trackEnd.handlePlayerTrackEnded();
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(t.currentName(), QStringLiteral("b"));
        const bool playsOn = c.following == QStringLiteral("b");
        EXPECT_EQ(t.error, playsOn ? std::nullopt : std::optional<QString>(QueueTransport::kTrackUnavailableMessage));
        EXPECT_EQ(t.transport.isPlaying(), playsOn);
    }
}
