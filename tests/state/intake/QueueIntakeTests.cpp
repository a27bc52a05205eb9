// The queue intake over a plain queue and library: which requests wait at
// the gate, and an open from request to the queue, without a whole
// application state or a player.

#include "state/QueueScanTestSupport.h"
#include "state/StateTestTracks.h"

#include "state/intake/QueueIntake.h"
#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/LibraryLimits.h"
#include "library/MusicLibraryRepository.h"
#include "library/MusicLibraryStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vesk {
namespace {

class RecordingHost final : public QueueIntake::Host {
public:
    explicit RecordingHost(PlaybackQueue& queue)
        : m_queue(queue)
    {
    }

    QStringList calls;
    std::optional<QString> errorMessage;
    bool restorePending = false;
    QSet<QString> favorites;
    // The queue a session holds aside; none by default.
    PreviewQueueSnapshot* heldAside = nullptr;
    // The movers of the watched folders: their mark, what happens the first
    // time an open asks about them (a mover at work meanwhile), and the
    // paths handed back to be opened after them.
    quint64 moversMark = 0;
    mutable std::function<void()> beforeMoversAreAsked;
    QList<QUrl> reopened;

    bool didPrepareForTermination() const override { return false; }
    void setErrorMessage(const std::optional<QString>& message) override { errorMessage = message; }
    qint64 playlistRevision() const override { return 0; }
    const QSet<QString>& favoriteTrackIDs() const override { return favorites; }
    bool isPendingUpNext(const QString&) const override { return false; }
    bool isRestorePending() const override { return restorePending; }
    void startDeferredMergeIfDue() override { calls.append(QStringLiteral("merge")); }
    void endTemporarySessions() override { calls.append(QStringLiteral("end sessions")); }
    PreviewQueueSnapshot* queueHeldAside() override { return heldAside; }
    void setTracksValue(QList<Track> tracks) override { m_queue.setTracks(std::move(tracks)); }
    void setCurrentIndexValue(std::optional<qsizetype> index) override { m_queue.setCurrentIndex(index); }
    void setProgressValue(double) override {}
    void setDurationValue(double) override {}
    void announceTracksChanged() override {}
    void tracksDidChange(bool, bool) override {}
    void resetCurrentArtwork() override {}
    void resetShuffleQueue() override {}
    void refreshUpcomingTrackPreparation() override {}
    void schedulePlaybackStateSave(bool) override {}
    void playTrack(qsizetype index) override { calls.append(QStringLiteral("play %1").arg(index)); }
    void stopPlayer() override {}
    void reloadAvailableCurrentTrack(const Track& track) override { calls.append(QStringLiteral("reload ") + track.id); }
    quint64 watchedFolderMoversMark() const override { return moversMark; }
    bool watchedFolderMoversWorkedSince(quint64 mark) const override
    {
        if (const std::function<void()> mover = std::exchange(beforeMoversAreAsked, {}))
            mover();
        return moversMark != mark;
    }
    void reopenWatchedFolderPathsAfterMovers(const QList<QUrl>& urls) override { reopened += urls; }

private:
    PlaybackQueue& m_queue;
};

// A library that starts empty and is never written: a full one would take
// seconds to save.
class UnsavedLibraryRepository final : public MusicLibraryRepository {
public:
    MusicLibraryLoadResult load() override { return {MusicLibrarySnapshot(), false}; }
    void enqueue(const MusicLibrarySnapshot&, const QUuid&) override {}
    bool writeSynchronously(const MusicLibrarySnapshot&, const QUuid&) override { return true; }
    void setWriteFailureObserver(std::function<void(const VeskError&)>) override {}
};

class QueueIntakeTest : public test::QueueScanTest {
protected:
    PlaybackQueue queue;
    RecordingHost host{queue};
    MusicLibraryStore library{std::make_shared<JSONMusicLibraryRepository>(
        root + QStringLiteral("/.data/MusicLibrary.json"), 1 << 20)};
    struct {
        VeskOperationSlot open;
        VeskOperationSlot librarySelectionPreflight;
        VeskOperationSlot cueQueueBuild;
        VeskOperationSlot restorePlaybackState;
    } operations;
    QueueIntake intake{host, queue, library,
        {operations.open, operations.librarySelectionPreflight, operations.cueQueueBuild,
            operations.restorePlaybackState}};

    QStringList queueIDs() const
    {
        QStringList ids;
        for (const Track& track : queue.tracks())
            ids.append(track.id);
        return ids;
    }
    void open(const QStringList& paths, bool replacing = false, bool play = false)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        intake.openURLs(urls, replacing, play);
        ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning(); }));
    }
};

TEST_F(QueueIntakeTest, RequestsWaitForTheRestoreTheScanOrAQueueBuild)
{
    struct Case {
        const char* name;
        bool restorePending;
        bool scanning;
        bool replacing;
        QueueIntake::OpenOrigin origin;
        bool waitsForRestore;
        QString status;
    };
    using Origin = QueueIntake::OpenOrigin;
    const QList<Case> cases{
        {"restore pending, replacing", true, false, true, Origin::request, true,
            QStringLiteral("Restoring playlist\u2026 queued 1 item(s)\u2026")},
        {"scanning, appending", false, true, false, Origin::request, false,
            QStringLiteral("Scanning\u2026 queued 1 more item(s)\u2026")},
        {"watched folder behind a CUE build", false, false, false, Origin::watchedFolder, false,
            QStringLiteral("Scanning\u2026 queued 1 more item(s)\u2026")},
    };
    const QString a = file(QStringLiteral("a.flac"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.restorePending = c.restorePending;
        intake.setScanning(c.scanning, QString());
        (void)operations.cueQueueBuild.start();
        intake.openURLs({QUrl::fromLocalFile(a)}, c.replacing, false, c.origin);

        const WaitingOpenList& list = c.waitsForRestore ? intake.intakeGate().afterRestore : intake.intakeGate().afterScan;
        EXPECT_EQ(list.size(), 1);
        EXPECT_EQ(intake.scanStatus(), c.status);
        EXPECT_EQ(intake.isScanning(), c.scanning);
        EXPECT_FALSE(operations.open.isRunning());
        // Only a watched folder's request leaves the user's queue build running.
        EXPECT_EQ(operations.cueQueueBuild.isRunning(), c.origin == Origin::watchedFolder);
        intake.dropWaitingOpens();
        operations.cueQueueBuild.cancel();
    }

    host.restorePending = false;
    intake.setScanning(false, QString());
    intake.openURLs({QUrl(QStringLiteral("https://example.com/a.flac"))}, false, false);
    EXPECT_EQ(host.errorMessage, QueueIntake::kNoValidPathMessage);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("merge")});
}

TEST_F(QueueIntakeTest, AnOpenFillsTheQueuePlaysTheFirstNewTrackAndReleasesWhatWaited)
{
    const QString a = file(QStringLiteral("m/a.flac"));
    const QString b = file(QStringLiteral("m/b.flac"));
    const QString c = file(QStringLiteral("c.flac"));
    intake.setScanning(true, QStringLiteral("Importing\u2026"));
    intake.openURLs({QUrl::fromLocalFile(c)}, false, false);
    ASSERT_EQ(intake.intakeGate().afterScan.size(), 1);

    intake.setScanning(false, QString());
    open({at(QStringLiteral("m"))}, false, true);
    // The waiting open went through once the first one had ended.
    ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning() && queue.count() == 3; }));

    EXPECT_EQ(queueIDs(), (QStringList{a, b, c}));
    EXPECT_EQ(queue.pathSnapshot(), queueIDs());
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("end sessions"), QStringLiteral("play 0"),
                              QStringLiteral("end sessions"), QStringLiteral("merge"), QStringLiteral("merge")}));
    EXPECT_TRUE(library.record(a).has_value());
    EXPECT_FALSE(operations.open.isRunning());

    open({b});
    EXPECT_EQ(queue.count(), 3);
    EXPECT_EQ(intake.scanStatus(), QueueIntake::kAlreadyQueuedMessage);

    // A watched folder's open of a queued file is asked by no one: no status.
    intake.setScanning(false, QString());
    host.errorMessage.reset();
    intake.openURLs({QUrl::fromLocalFile(b)}, false, false, QueueIntake::OpenOrigin::watchedFolder);
    ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning() && !operations.open.isRunning(); }));
    EXPECT_EQ(queue.count(), 3);
    EXPECT_EQ(intake.scanStatus(), QString());
    EXPECT_FALSE(host.errorMessage.has_value());
}

// Only a request someone made hears that nothing could be added: a watched
// folder's open that finds no audio says nothing, also after it waited behind
// a scan, unless a request of the user's waited with it.
TEST_F(QueueIntakeTest, OnlyARequestHearsThatNoCompatibleAudioWasFound)
{
    using Origin = QueueIntake::OpenOrigin;
    file(QStringLiteral("new/notes.txt"), "words");
    const struct {
        const char* name;
        bool waits;
        QList<Origin> origins;
        bool reported;
    } cases[] = {
        {"the user's open", false, {Origin::request}, true},
        {"a watched folder's open", false, {Origin::watchedFolder}, false},
        {"watched folders' opens that waited", true, {Origin::watchedFolder, Origin::watchedFolder}, false},
        {"a watched folder's open that waited with the user's", true, {Origin::watchedFolder, Origin::request}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.errorMessage.reset();
        if (c.waits)
            intake.setScanning(true, QStringLiteral("Importing\u2026"));
        for (const Origin origin : c.origins)
            intake.openURLs({QUrl::fromLocalFile(at(QStringLiteral("new")))}, false, false, origin);
        if (c.waits)
            intake.finishScanningOperation();
        ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning() && !operations.open.isRunning(); }));
        EXPECT_EQ(host.errorMessage, c.reported ? std::optional(QueueIntake::kNoCompatibleAudioMessage) : std::nullopt);
        EXPECT_TRUE(queue.tracks().isEmpty());
    }
}

// A watched folder's report that waited behind a scan beside a request of
// the user's stays the folder's: its files the library knows (one the user
// took out of the queue, say) stay out, its new ones come after what the
// user asked for.
TEST_F(QueueIntakeTest, AWatchedFolderReportThatWaitedWithARequestStaysTheFolders)
{
    const QString known = file(QStringLiteral("w/known.flac"));
    const QString fresh = file(QStringLiteral("w/new.flac"));
    const QString asked = file(QStringLiteral("asked.flac"));
    library.noteTracks({libraryTrackSource(test::stateTestTrack(known))}, {});
    intake.setScanning(true, QStringLiteral("Importing\u2026"));
    intake.openURLs({QUrl::fromLocalFile(at(QStringLiteral("w")))}, false, false, QueueIntake::OpenOrigin::watchedFolder);
    intake.openURLs({QUrl::fromLocalFile(asked)}, false, false);
    EXPECT_EQ(intake.intakeGate().afterScan.size(), 2);

    intake.finishScanningOperation();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !intake.isScanning() && !operations.open.isRunning() && queue.count() >= 2; }));
    EXPECT_EQ(queueIDs(), (QStringList{asked, fresh}));
}

// While a station, an episode or a preview holds the user's queue aside, a
// watched folder's open ends no session: what it finds joins the queue held
// aside (a held track whose file is back is available again), and the queue
// shown and the current item stay. The user's own open ends the session.
TEST_F(QueueIntakeTest, AWatchedFolderOpenDuringASessionJoinsTheQueueHeldAside)
{
    const QString a = file(QStringLiteral("m/a.flac"));
    const QString b = file(QStringLiteral("m/b.flac"));
    const QString n = file(QStringLiteral("m/n.flac"));
    const Track stream = test::stateTestTrack(QStringLiteral("http://127.0.0.1:9/live"));
    queue.setTracks({stream});
    queue.setCurrentIndex(0);
    PreviewQueueSnapshot held{{test::stateTestTrack(a), test::stateTestTrack(b, false)}, {a, b}, 1, 3, 30, false};
    host.heldAside = &held;

    intake.openURLs({QUrl::fromLocalFile(at(QStringLiteral("m")))}, false, false, QueueIntake::OpenOrigin::watchedFolder);
    ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning() && !operations.open.isRunning(); }));
    EXPECT_FALSE(host.calls.contains(QStringLiteral("end sessions")));
    EXPECT_EQ(queueIDs(), QStringList{stream.id});
    EXPECT_EQ(queue.currentIndex(), 0);
    QStringList heldIDs;
    for (const Track& track : std::as_const(held.tracks))
        heldIDs.append(track.id);
    EXPECT_EQ(heldIDs, (QStringList{a, b, n}));
    EXPECT_EQ(held.trackPaths, heldIDs);
    EXPECT_EQ(held.currentIndex, 1);
    EXPECT_TRUE(held.tracks[1].isAvailable);
    EXPECT_TRUE(library.record(n).has_value());

    open({n});
    EXPECT_TRUE(host.calls.contains(QStringLiteral("end sessions")));
    EXPECT_EQ(queueIDs(), (QStringList{stream.id, n}));
}

// A mover (the library organizer, its undo) that begins while a watched
// folder's open reads the folder may move a file the scan found and have
// the file's record follow it. What the scan read is not taken: a record
// noted for the path it saw would stay there, with no file at its path,
// beside the record that followed the file. The folder is read again once
// the movers are done; this open ends, and what waited for it goes on.
TEST_F(QueueIntakeTest, AWatchedFolderOpenThatAMoverOvertookIsReadAgainAfterIt)
{
    const QString folder = at(QStringLiteral("w"));
    const QString before = file(QStringLiteral("w/a.flac"));
    const QString after = at(QStringLiteral("Organized/a.flac"));
    library.noteTracks({libraryTrackSource(test::stateTestTrack(before))}, {});
    // Between the scan's read of the folder and its batch.
    host.beforeMoversAreAsked = [&] {
        ++host.moversMark;
        ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Organized"))));
        ASSERT_TRUE(QFile::rename(before, after));
        library.relinkRecords({{before, libraryTrackSource(test::stateTestTrack(after))}});
    };
    intake.openURLs({QUrl::fromLocalFile(folder)}, false, false, QueueIntake::OpenOrigin::watchedFolder);
    const QString waiting = file(QStringLiteral("asked.flac"));
    intake.openURLs({QUrl::fromLocalFile(waiting)}, false, false);
    ASSERT_TRUE(test::waitUntil([&] { return !intake.isScanning() && !operations.open.isRunning(); }));

    EXPECT_FALSE(host.beforeMoversAreAsked) << "the open asked about the movers before it took its batch";
    QStringList recorded;
    for (const LibraryTrackRecord& record : library.tracks())
        recorded.append(record.path);
    EXPECT_EQ(recorded, (QStringList{after, waiting}));
    EXPECT_EQ(host.reopened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_EQ(queueIDs(), QStringList{waiting});
}

// A library at its bound takes no new records; the tracks are still queued,
// and the user hears of it once, not at every batch, until the library has
// had room again.
TEST_F(QueueIntakeTest, AFullLibraryQueuesNewTracksWithoutRecordsAndSaysSoOnce)
{
    MusicLibraryStore full{std::make_shared<UnsavedLibraryRepository>()};
    QList<LibraryTrackSource> filling(kMaxLibraryTracks - 1);
    for (qsizetype i = 0; i < filling.size(); ++i)
        filling[i].id = QStringLiteral("/full/%1.flac").arg(i);
    full.noteTracks(filling, {});
    filling.clear();
    ASSERT_EQ(full.tracks().size(), kMaxLibraryTracks - 1);
    QueueIntake fullIntake{host, queue, full,
        {operations.open, operations.librarySelectionPreflight, operations.cueQueueBuild,
            operations.restorePlaybackState}};
    const auto openInFull = [&](const QString& path, QueueIntake::OpenOrigin origin) {
        host.errorMessage.reset();
        fullIntake.openURLs({QUrl::fromLocalFile(path)}, false, false, origin);
        ASSERT_TRUE(test::waitUntil([&] { return !fullIntake.isScanning() && !operations.open.isRunning(); }));
    };

    // The first track takes the last place; the second is left out.
    const QString a = file(QStringLiteral("one/a.flac"));
    const QString b = file(QStringLiteral("one/b.flac"));
    openInFull(at(QStringLiteral("one")), QueueIntake::OpenOrigin::request);
    EXPECT_EQ(queueIDs(), (QStringList{a, b}));
    EXPECT_TRUE(full.record(a).has_value());
    EXPECT_FALSE(full.record(b).has_value());
    EXPECT_EQ(host.errorMessage, QueueIntake::libraryFullMessage());
    EXPECT_TRUE(QueueIntake::libraryFullMessage().contains(QStringLiteral(" 250,000 tracks")));

    // A second batch, here a watched folder's, is queued without a word.
    const QString c = file(QStringLiteral("two/c.flac"));
    openInFull(at(QStringLiteral("two")), QueueIntake::OpenOrigin::watchedFolder);
    EXPECT_EQ(queueIDs(), (QStringList{a, b, c}));
    EXPECT_FALSE(full.record(c).has_value());
    EXPECT_FALSE(host.errorMessage.has_value());
    // A full library still takes what it learns of the records it holds.
    const QString held = QStringLiteral("/full/7.flac");
    full.noteTracks({LibraryTrackSource{held, QUrl::fromLocalFile(held), {}, {}, {}, {}, {}}}, {held});
    EXPECT_TRUE(full.record(held)->isFavorite);

    // Room again, then full again: the user hears of it again.
    full.removeRecords({a});
    const QString d = file(QStringLiteral("three/d.flac"));
    const QString e = file(QStringLiteral("three/e.flac"));
    openInFull(at(QStringLiteral("three")), QueueIntake::OpenOrigin::request);
    EXPECT_EQ(queueIDs(), (QStringList{a, b, c, d, e}));
    EXPECT_TRUE(full.record(d).has_value());
    EXPECT_FALSE(full.record(e).has_value());
    EXPECT_EQ(host.errorMessage, QueueIntake::libraryFullMessage());
}

} // namespace
} // namespace vesk
