/*
 * Checks how radio, podcast and preview sessions take over the user's queue and give it back. A
 * Fixture wires TemporarySessions to a fake host holding a two-track queue, and to services that
 * log when stores are written. Host and services append to the same call list, so a test can
 * compare the order of player, queue and store steps. The tests cover a full radio session, starts
 * that are refused, and the clean-up at quit.
 */
#include "state/StateTestTracks.h"

#include "state/sessions/SessionStores.h"
#include "state/sessions/TemporarySessionServices.h"
#include "state/sessions/TemporarySessions.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"
#include "library/LibraryTrackRecord.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

// A queue and player that note what the sessions did to them, in order.
struct Host final : TemporarySessions::Host {
    PreviewQueueSnapshot queue;
    bool operationRunning = false;
    bool suppressed = false;
    bool playing = false;
    std::optional<QString> message;
    std::optional<LibraryTrackRecord> record;
    // RecordingSessionServices writes to this list as well, which is what lets the quit test see
    // queue and store steps in one sequence.
    QStringList calls;

    void setErrorMessage(const std::optional<QString>& text) override { message = text; }
    bool isPlaylistOperationRunning() const override { return operationRunning; }
    void setScanning(bool, const QString&) override {}
    bool didPrepareForTermination() const override { return false; }
    std::optional<Track> currentTrack() const override
    {
        return queue.currentIndex ? std::optional<Track>(queue.tracks.value(*queue.currentIndex)) : std::nullopt;
    }
    PreviewQueueSnapshot snapshotOfQueue() const override
    {
        PreviewQueueSnapshot snapshot = queue;
        // The playing state comes from the live flag, not from the stored queue, so a snapshot
        // reflects the moment it is taken.
        snapshot.wasPlaying = playing;
        return snapshot;
    }
    void showQueue(const PreviewQueueSnapshot& shown) override
    {
        // Replaces the queue but leaves the playing flag alone. A restored queue therefore counts
        // as playing only if the sessions also call setIsPlaying.
        queue = shown;
        calls.append(QStringLiteral("show queue"));
    }
    bool isQueueEmpty() const override { return queue.tracks.isEmpty(); }
    void clearCurrentTrack() override { queue.currentIndex.reset(); }
    void appendToQueue(const QList<Track>& tracks, const QStringList& paths) override
    {
        queue.tracks += tracks;
        queue.trackPaths += paths;
    }
    void queueDidChange() override {}
    void resetShuffleQueue() override {}
    void setIsPlaying(bool value) override { playing = value; }
    void resetCurrentArtwork() override {}
    void stopPlayer() override { calls.append(QStringLiteral("stop player")); }
    void stopAtMissingCurrentTrack(const Track& track, double position, double) override
    {
        playing = false;
        calls.append(QStringLiteral("missing %1 at %2").arg(track.id).arg(position));
    }
    void playStream(const Track& track) override { calls.append(QStringLiteral("play stream ") + track.id); }
    void playFirstTrack() override {}
    // Gives the same record for any track, so a test sets it once and need not know which ID is
    // looked up.
    std::optional<LibraryTrackRecord> libraryRecord(const QString&) const override { return record; }
    void resumeTrack(const Track& track, bool autoplay, double start, const std::optional<LibraryTrackRecord>&) override
    {
        calls.append(QStringLiteral("resume %1 at %2%3").arg(track.id).arg(start).arg(autoplay ? " playing" : ""));
    }
    void setSuppressPlaybackPersistence(bool suppress) override { suppressed = suppress; }
    void schedulePlaybackStateSave() override {}
    void refreshUpcomingTrackPreparation() override {}
    QList<QUrl> openRequestURLs(const QList<QUrl>& urls) const override
    {
        // Keeps only local files, so a preview of a web address ends up with an empty list and is
        // refused for having no valid path.
        QList<QUrl> local;
        for (const QUrl& url : urls)
            if (url.isLocalFile())
                local.append(url);
        return local;
    }
    void scanPreview(const QList<QUrl>&, const VeskOperationSlot::Ticket&, std::function<void(OpenScanBatch)>) override
    {
        // The completion function is never called, so a preview started here stays in its scanning
        // stage and shows no tracks.
        calls.append(QStringLiteral("scan preview"));
    }
    void releaseOpensWaitingForScan() override {}
};

class RecordingSessionServices final : public TemporarySessionServices {
public:
    // Holds a reference to the caller's list, which must therefore outlive this object.
    explicit RecordingSessionServices(QStringList& calls)
        : m_calls(calls)
    {
    }
    void saveRadioStoreIfCreated(TemporarySessions& sessions) override
    {
        m_calls.append(QStringLiteral("save radio"));
        // The radio save is logged and then really carried out, whereas the podcast shutdown below
        // is logged only.
        TemporarySessionServices::saveRadioStoreIfCreated(sessions);
    }
    void shutDownPodcastStoreIfCreated() override { m_calls.append(QStringLiteral("shut down podcasts")); }

private:
    QStringList& m_calls;
};

struct Fixture {
    Fixture()
        : folder(makeScratchFolder(QStringLiteral("sessions")))
        , preferences(folder + QStringLiteral("/preferences.json"))
        , stores(preferences)
        , sessions(host, stores, {preview, radioImport, preparedAudio, cueQueueBuild},
              std::make_unique<RecordingSessionServices>(host.calls))
    {
        // Index 1 makes "b" the current track, and 12 is the position it would go on from.
        host.queue = PreviewQueueSnapshot{stateTestQueue({"a", "b"}), {}, 1, 12, 200, false};
        // Paths run parallel to the tracks, and here each path is simply the track's ID.
        host.queue.trackPaths = {host.queue.tracks[0].id, host.queue.tracks[1].id};
        host.playing = true;
    }

    // Members are built in this order and destroyed in reverse. The sessions come last because
    // they are constructed from the stores, the slots and the host, so they also go first.
    QString folder;
    VeskPreferences preferences;
    SessionStores stores;
    VeskOperationSlot preview;
    VeskOperationSlot radioImport;
    VeskOperationSlot preparedAudio;
    VeskOperationSlot cueQueueBuild;
    Host host;
    TemporarySessions sessions;
};

// Only the address matters to the tests; a fresh UUID keeps stations distinct.
InternetRadioStation stationAt(const QString& url)
{
    return InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("Live"), QUrl(url), {}, {}, QString(), {},
        QString(), {}, {}, false, {});
}

} // namespace

// A station plays in place of the queue, only its own stream's titles are
// shown, and stopping it brings the queue back where it was: the track goes
// on from its position, or from its library start time when that is later.
TEST(TemporarySessions, AStationSetsTheQueueAsideAndItsEndResumesItWhereItWas)
{
    Fixture f;
    // Taken before the radio starts, as the state to compare with during and after the session.
    const PreviewQueueSnapshot user = f.host.snapshotOfQueue();
    LibraryTrackRecord record;
    // A start time of 30 is later than the queue's position of 12, so the track should resume at
    // 30.
    record.startTime = 30;
    f.host.record = record;

    f.sessions.startRadio(stationAt(QStringLiteral("https://radio.example/live")));
    ASSERT_TRUE(f.sessions.isStreamingRadio());
    EXPECT_TRUE(f.host.suppressed);
    ASSERT_EQ(f.host.queue.tracks.size(), 1);
    const QString streamID = f.host.queue.tracks[0].id;
    EXPECT_EQ(f.host.calls.last(), QStringLiteral("play stream ") + streamID);
    // While the host shows the single stream track, the user's tracks are kept in the session's
    // own snapshot.
    EXPECT_EQ(f.sessions.queueSnapshot(TemporarySession::radio)->tracks, user.tracks);

    // This title names a track of the set-aside queue, not the stream, so it must be dropped.
    f.sessions.handleStreamTitle(QStringLiteral("/m/a.flac"), QStringLiteral("Not this one"));
    EXPECT_FALSE(f.sessions.currentStreamTitle());
    f.sessions.handleStreamTitle(streamID, QStringLiteral("Now playing"));
    EXPECT_EQ(f.sessions.currentStreamTitle(), QStringLiteral("Now playing"));

    // Emptied so that the exact list below holds nothing but the steps of stopping. The player has
    // to stop before the queue is swapped, and the resume needs the queue back in place.
    f.host.calls.clear();
    f.sessions.stopRadio(true);
    EXPECT_EQ(f.host.calls,
        (QStringList{QStringLiteral("stop player"), QStringLiteral("show queue"),
            QStringLiteral("resume /m/b.flac at 30 playing")}));
    EXPECT_FALSE(f.sessions.isStreamingRadio());
    EXPECT_FALSE(f.sessions.currentRadioStation());
    EXPECT_FALSE(f.sessions.currentStreamTitle());
    EXPECT_FALSE(f.host.suppressed);
    EXPECT_EQ(f.host.queue.tracks, user.tracks);
    EXPECT_EQ(f.host.queue.currentIndex, 1);
}

// A session that cannot start says why and leaves the queue as it is.
TEST(TemporarySessions, RefusalsLeaveTheQueueAlone)
{
    struct Case {
        const char* what;
        bool operationRunning;
        // Each case receives the sessions as an argument because they belong to a Fixture created
        // anew for that case.
        std::function<void(TemporarySessions&)> start;
        QString message;
    };
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/music"));
    const PodcastEpisode episode = PodcastEpisode::make(QStringLiteral("id"), QStringLiteral("E"),
        QUrl(QStringLiteral("https://cdn.example/e.mp3")), std::nullopt, 1, QString(), false, std::nullopt);
    // Each case has a single obstacle: the bad addresses are tried with no operation running, and
    // the valid starts are tried while one is. The message therefore shows which check refused it.
    const Case cases[] = {
        {"station without http address", false,
            [](TemporarySessions& s) { s.startRadio(stationAt(QStringLiteral("ftp://radio.example/live"))); },
            TemporarySessions::kInvalidRadioStationMessage},
        {"station during a scan", true,
            [](TemporarySessions& s) { s.startRadio(stationAt(QStringLiteral("https://radio.example/live"))); },
            TemporarySessions::kRadioWaitMessage},
        {"episode during a scan", true, [&](TemporarySessions& s) { s.playPodcastEpisode(episode, QString()); },
            TemporarySessions::kPodcastWaitMessage},
        {"preview of no local path", false,
            [](TemporarySessions& s) { s.preview({QUrl(QStringLiteral("https://example.com/a.mp3"))}); },
            TemporarySessions::kNoValidPreviewPathMessage},
        {"preview during a scan", true, [&](TemporarySessions& s) { s.preview({folder}); },
            TemporarySessions::kPreviewWaitMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.host.operationRunning = c.operationRunning;
        c.start(f.sessions);
        EXPECT_EQ(f.host.message, c.message);
        // An empty list means the player was not stopped and no other queue was shown before the
        // refusal.
        EXPECT_TRUE(f.host.calls.isEmpty());
        EXPECT_FALSE(f.sessions.isPreviewing() || f.sessions.isStreamingRadio() || f.sessions.isStreamingPodcast());
        EXPECT_FALSE(f.host.suppressed);
    }
}

// At quit the queue a station set aside comes back as it was, playing
// included; a preview that never showed its tracks keeps the queue as it
// is. Then the stores are written out.
TEST(TemporarySessions, QuitPutsTheSetAsideQueueBackBeforeTheStoresAreWritten)
{
    for (const bool previewing : {false, true}) {
        SCOPED_TRACE(previewing ? "preview" : "radio");
        Fixture f;
        const PreviewQueueSnapshot user = f.host.snapshotOfQueue();
        if (previewing) {
            // The scan never answers, so this preview has not replaced the queue and there is
            // nothing to put back.
            f.sessions.preview({QUrl::fromLocalFile(f.folder)});
            // Leaves one track. If quitting restored the queue from before the preview, the count
            // would be two again and the edit would be lost.
            f.host.queue.tracks.removeLast();  // edited while the scan ran
        } else {
            // Opens the session directly with the user's snapshot; the next lines then put the
            // host in the state of a stopped stream.
            f.sessions.beginTemporarySession(TemporarySession::radio, user);
            f.host.queue = PreviewQueueSnapshot{stateTestQueue({"stream"}), {}, 0, 0, 0, false};
            f.host.playing = false;
        }

        f.host.calls.clear();
        // Has to come before the stores are shut down, and the expected call list fixes that
        // order.
        f.sessions.putBackSetAsideQueues();
        f.sessions.shutDownStores();
        const QStringList stores{QStringLiteral("save radio"), QStringLiteral("shut down podcasts")};
        // The radio case expects "show queue" and then the two store steps; the preview case
        // expects the store steps alone.
        EXPECT_EQ(f.host.calls, previewing ? stores : QStringList{QStringLiteral("show queue")} + stores);
        EXPECT_EQ(f.host.queue.tracks.size(), previewing ? 1 : 2);
        // For radio the flag was set to false above, so it can be true only if the snapshot's
        // playing state was restored. For the preview it must simply have stayed as it was.
        EXPECT_TRUE(f.host.playing);
        EXPECT_FALSE(f.sessions.isPreviewing() || f.sessions.isStreamingRadio());
        EXPECT_FALSE(f.host.suppressed);
    }
}
