// Watched folders and relinking against real folders: what a batch of
// changes does to the queue, the monitor feeding the state, and moved files
// found again by name.

#include "state/AppStateTestSupport.h"
#include "state/QueueScanTestSupport.h"
#include "state/SignalCounter.h"
#include "state/StoredPlaybackState.h"
#include "state/WatchedFolderFeed.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamespaceChild.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/SampleComparison.h"
#include "support/WavFiles.h"

#include "state/intake/PathInsideFolders.h"
#include "state/intake/WaitingOpenList.h"
#include "state/moves/FileMoveJournal.h"
#include "state/queue/MissingTrackRelink.h"
#include "state/queue/QueuePreferences.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/queue/TrackRelinking.h"
#include "state/saved/SavedPlaybackState.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "library/MusicLibraryStore.h"
#include "library/SavedPlaylist.h"
#include "playback/AudioOutputDeviceSource.h"
#include "playback/PlayerEngine.h"
#include "playback/PlayerEngineTestSupport.h"
#include "radio/InternetRadioStation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace vesk {
namespace {

using test::StateHarness;

class WatchedFolderStateTest : public test::QueueScanTest {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    // Starts the program again on the same home and restores, until
    // `restored` holds; then lets the opens that follow finish.
    bool restartAndRestore(const std::function<bool()>& restored)
    {
        harness.restart();
        state().scheduleRestoreSavedPlaybackState(false);
        const bool done = test::waitUntil(restored);
        settle();
        return done;
    }

    void settle()
    {
        const QDeadlineTimer deadline(60'000);
        while ((state().isScanning() || state().operations().open.isRunning()
                   || state().operations().relinkMissingFiles.isRunning())
            && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    void open(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        state().openURLs(urls, false, false);
        settle();
    }
    qsizetype unavailableCount() const
    {
        qsizetype count = 0;
        for (const Track& track : harness.state->tracks())
            count += track.isAvailable ? 0 : 1;
        return count;
    }
    bool isQueued(const QString& path) const
    {
        for (const Track& track : harness.state->tracks())
            if (track.id == path)
                return track.isAvailable;
        return false;
    }
    QStringList queuedIDs()
    {
        QStringList ids;
        for (const Track& track : harness.state->tracks())
            ids.append(track.id);
        return ids;
    }
    // The library's record paths, sorted.
    QStringList recordedPaths()
    {
        QStringList paths;
        for (const LibraryTrackRecord& record : harness.library().tracks())
            paths.append(record.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Each of `paths` written by `write`, queued in that order and noted in
    // the library as the watched folder `music` noted it; then `music`
    // watched, and the queue and the library saved.
    void queueNotedInWatchedFolder(
        const QString& music, const QStringList& paths, const std::function<bool(const QString&, qsizetype)>& write)
    {
        QList<Track> queue;
        QList<LibraryTrackSource> sources;
        for (const QString& path : paths) {
            ASSERT_TRUE(write(path, queue.size()));
            queue.append(test::stateTestTrack(path));
            sources.append(libraryTrackSource(queue.last()));
        }
        harness.library().noteTracks(sources, {}, true);
        harness.state->replaceQueue(queue, std::nullopt);
        harness.state->addWatchedFolder({QUrl::fromLocalFile(music)});
        settle();
        ASSERT_EQ(queuedIDs(), paths);
        ASSERT_TRUE(harness.state->playbackStatePersistence().savePlaybackStateNow());
        harness.library().flushPersistence();
    }
    // Runs `script` in the root; with `eventsFlow`, the program goes on
    // meanwhile, as it would beside a user's shell.
    void run(const QString& script, bool eventsFlow = false)
    {
        QProcess shell;
        shell.setWorkingDirectory(root);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
        const QDeadlineTimer deadline(30000);
        while (eventsFlow && shell.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(shell.state() == QProcess::NotRunning || shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0);
    }
};

TEST(PathInsideAnyFolder, TestsAncestorsOnly)
{
    const QSet<QString> a{QStringLiteral("/a")};
    struct Case {
        const char* path;
        QSet<QString> folders;
        bool inside;
    } cases[] = {
        {"/a/b/c.mp3", a, true},
        {"/a", a, false},
        {"/ab/c.mp3", a, false},
        {"/x/y.mp3", {QStringLiteral("/")}, true},
        {"relative/y.mp3", {QStringLiteral("/")}, false},
        {"relative/y.mp3", {QStringLiteral("relative")}, false},
        {"/a/b.mp3", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathIsInsideAnyFolder(QString::fromUtf8(c.path), c.folders), c.inside) << c.path;
}

TEST_F(WatchedFolderStateTest, ABatchMarksGoneTracksAndOpensWhatAppeared)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString x = file(QStringLiteral("d/x.flac"));
    const QString y = file(QStringLiteral("d/sub/y.flac"));
    const QString z = file(QStringLiteral("dd/z.flac"));
    open({a, x, y, z});
    QList<Track> tracks = state().tracks();
    Track stream = test::stateTestTrack(QStringLiteral("https://radio.example/live"));
    stream.url = QUrl(QStringLiteral("https://radio.example/live"));
    tracks.append(stream);
    state().replaceQueue(tracks, std::nullopt);
    const QString added = file(QStringLiteral("new.flac"));
    const QString goneAgain = at(QStringLiteral("gone again.flac"));

    state().watchedFolders().applyWatchedFolderChanges({
        {a, false, false},
        {at(QStringLiteral("d")), false, true},
        {at(QStringLiteral("dd")), false, false}, // a file's path: nothing below it
        {QStringLiteral("/radio.example/live"), false, true},
        {added, true, false},
        {at(QStringLiteral("d/../new.flac")), false, false}, // the same path again: ignored
        {goneAgain, true, false}, // told of as there, gone by the time it is opened
    });
    settle();
    EXPECT_FALSE(queuedIDs().contains(goneAgain));
    EXPECT_FALSE(isQueued(a));
    EXPECT_FALSE(isQueued(x));
    EXPECT_FALSE(isQueued(y));
    EXPECT_TRUE(isQueued(z));
    EXPECT_TRUE(state().tracks()[4].isAvailable); // the stream
    EXPECT_TRUE(isQueued(added));
    EXPECT_TRUE(state().hasMissingTracks());
    EXPECT_FALSE(state().isPlaying());
}

// The watcher reports paths in code-unit order; the queue takes them as a
// file manager lists them.
TEST_F(WatchedFolderStateTest, WhatAppearsJoinsTheQueueInNameOrder)
{
    const QStringList names{"\u00C9t\u00E9/a.flac", "Fin.flac", "Track 1.flac", "track 2.flac", "Track 10.flac"};
    QStringList paths;
    for (const QString& name : names)
        paths.append(file(QStringLiteral("w/") + name));
    QStringList reported = paths;
    std::sort(reported.begin(), reported.end());
    WatchedFolderPathChanges changes;
    for (const QString& path : reported)
        changes.append({path, true, false});

    state().watchedFolders().applyWatchedFolderChanges(changes);
    settle();

    QStringList queued;
    for (const Track& track : state().tracks())
        queued.append(track.id);
    EXPECT_EQ(queued, paths);
}

TEST_F(WatchedFolderStateTest, TheMonitorKeepsTheQueueInStepWithTheFolder)
{
    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(file(QStringLiteral("album/%1.flac").arg(i)));
    const QString moving = file(QStringLiteral("moving.flac"));
    open(fifty + QStringList{moving});
    test::WatchedFolderFeed feed(state(), {root});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));

    run(QStringLiteral("rm -r album"));
    ASSERT_TRUE(test::waitUntil([&] { return unavailableCount() == 50; }));

    run(QStringLiteral("mkdir -p n/b/c; : > n/1.flac; : > n/b/2.flac; : > n/b/c/3.flac; mv moving.flac n/b/moved.flac"));
    ASSERT_TRUE(test::waitUntil([&] {
        return isQueued(at(QStringLiteral("n/1.flac"))) && isQueued(at(QStringLiteral("n/b/2.flac")))
            && isQueued(at(QStringLiteral("n/b/c/3.flac"))) && isQueued(at(QStringLiteral("n/b/moved.flac")));
    }));
    EXPECT_TRUE(test::waitUntil([&] { return !isQueued(moving); }));
}

// ---- Hidden files and Vesk's own working files in a watched folder ----

// One step of a row: a shell script run in the watched folder, then a wait
// until the monitor's changes naming `reported` (there at the time) have
// reached the state, so that each step is a batch of its own, as a slow
// copy is. A step that `opensNothing` starts no open at all.
struct WatchStep {
    const char* script;
    const char* reported;
    bool opensNothing = false;
};

struct WatchRow {
    const char* name;
    std::vector<WatchStep> steps;
};

class WatchedFolderRows : public WatchedFolderStateTest, public ::testing::WithParamInterface<WatchRow> {};

// A tag write stages a copy beside the file and renames it over the file;
// a user drops in hidden files, pictures and texts. Only the folder's
// visible audio files become queue entries and library records, one each,
// and nothing is reported to the user.
TEST_P(WatchedFolderRows, OnlyTheVisibleFilesBecomeQueueEntriesAndRecords)
{
    ASSERT_TRUE(test::writeSilentWav(at(QStringLiteral("a.wav")), 1, 8000, 100));
    ASSERT_TRUE(test::writeSilentWav(at(QStringLiteral("b.wav")), 1, 8000, 200));
    state().addWatchedFolder({QUrl::fromLocalFile(root)});
    settle();
    ASSERT_EQ(state().watchedFolderPaths(), QStringList{root});
    ASSERT_EQ(state().tracks().size(), 2);

    test::WatchedFolderFeed feed(state(), {root});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));

    std::vector<WatchStep> steps = GetParam().steps;
    steps.push_back({": > z.wav", "z.wav"}); // visible: it is queued, after all that came before
    for (const WatchStep& step : steps) {
        const test::SignalCounter scanning(&state(), &AppState::isScanningChanged);
        run(QString::fromUtf8(step.script));
        ASSERT_TRUE(test::waitUntil([&] { return feed.reported(at(QString::fromUtf8(step.reported))); }))
            << step.script;
        settle();
        if (step.opensNothing) {
            EXPECT_EQ(scanning.count(), 0) << step.script;
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return isQueued(at(QStringLiteral("z.wav"))); }));
    settle();

    const QStringList expected{at(QStringLiteral("a.wav")), at(QStringLiteral("b.wav")), at(QStringLiteral("z.wav"))};
    EXPECT_EQ(queuedIDs(), expected);
    EXPECT_EQ(recordedPaths(), expected);
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchedFolderRows,
    ::testing::Values(
        WatchRow{"StagedWaveRenamedOverEachFile",
            {{"cp a.wav .vesk-export-5d0e1a52-8c1e-4f0b-9a57-3e2b6c7d8e9f.wav",
                 ".vesk-export-5d0e1a52-8c1e-4f0b-9a57-3e2b6c7d8e9f.wav"},
                {"mv -f .vesk-export-5d0e1a52-8c1e-4f0b-9a57-3e2b6c7d8e9f.wav a.wav", "a.wav"},
                {"cp b.wav .vesk-export-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.wav",
                    ".vesk-export-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.wav"},
                {"mv -f .vesk-export-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.wav b.wav", "b.wav"}}},
        WatchRow{"WholeFileRewriteRenamedOver",
            {{"cp a.wav .vesk-7e6d5c4b-3a29-4180-9f8e-7d6c5b4a3928-a.wav",
                 ".vesk-7e6d5c4b-3a29-4180-9f8e-7d6c5b4a3928-a.wav"},
                {"mv -f .vesk-7e6d5c4b-3a29-4180-9f8e-7d6c5b4a3928-a.wav a.wav", "a.wav"}}},
        WatchRow{"UsersHiddenFileAndFileInAHiddenFolder",
            {{"cp a.wav .mine.wav", ".mine.wav"}, {"mkdir .private && cp b.wav .private/c.wav", ".private"},
                {"mkdir -p sub/.more && cp b.wav sub/.more/d.wav", "sub"}}},
        WatchRow{"PicturesTextsAndAFolderWithoutAudio",
            {{"echo notes > notes.txt", "notes.txt", true}, {"printf '\\377\\330\\377\\340' > cover.jpg", "cover.jpg", true},
                {"printf '\\211PNG' > folder.png", "folder.png", true},
                {"mkdir scans && printf '\\211PNG' > scans/back.png", "scans"}}}),
    [](const ::testing::TestParamInfo<WatchRow>& info) { return std::string(info.param.name); });

// ---- A CUE sheet and its image coming to a watched folder ----

struct SheetArrival {
    const char* name;
    // The files that appear, below the watched folder; one batch each.
    std::vector<QStringList> batches;
    // From the batch of this index on, a station plays in the queue's place
    // (it stops after the last one).
    int stationFrom = -1;
    // The program ends and starts again before the batch of this index.
    int restartBefore = -1;
};

class SheetArrivals : public WatchedFolderStateTest, public ::testing::WithParamInterface<SheetArrival> {};

// However the sheet and its image come, the album is queued and recorded
// once, as the sheet's tracks, as an open of the folder gives it: an image
// added whole before its sheet gives way to the sheet's tracks in its place,
// also in the queue a station holds aside and after a restart.
TEST_P(SheetArrivals, TheSheetsTracksStandForTheImage)
{
    const SheetArrival& row = GetParam();
    const QString image = at(QStringLiteral("Live/Live Image.wav"));
    const QString after = at(QStringLiteral("Live/z.wav"));
    // A station whose server keeps its answer: it plays (opens) as long as
    // the test needs.
    test::LoopbackHttpServer server([](test::LoopbackHttpServer::Connection& c) {
        while (c.pause(std::chrono::milliseconds(5))) {
        }
    });
    harness.sessionServices->restoresQueue = true;
    // Something of the user's plays already.
    // Long enough to be still playing when the checks come, however slow the machine.
    ASSERT_TRUE(test::writeSilentWav(at(QStringLiteral("before.wav")), 1, 8000, 8000 * 120));
    open({at(QStringLiteral("before.wav"))});
    state().setWatchedFolderPaths({root});

    for (int index = 0; index < int(row.batches.size()); ++index) {
        const QStringList& batch = row.batches[size_t(index)];
        if (index == row.restartBefore) {
            state().prepareForTermination();
            ASSERT_TRUE(restartAndRestore([&] { return !state().tracks().isEmpty(); }));
            harness.sessionServices->restoresQueue = true;
        }
        if (index == row.stationFrom) {
            ASSERT_TRUE(server.isListening());
            state().startRadio(InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("Loopback FM"),
                server.url(QStringLiteral("/live")), {}, {}, {}, {}, {}, {}, {}, false, QDateTime::currentDateTimeUtc()));
            ASSERT_TRUE(state().isStreamingRadio());
        }
        WatchedFolderPathChanges changes;
        for (const QString& name : batch) {
            if (name.endsWith(QLatin1String(".cue"))) {
                file(name, "FILE \"Live Image.wav\" WAVE\n"
                           "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 01:00:00\n"
                           "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 02:00:00\n");
            } else {
                folder(QStringLiteral("Live"));
                ASSERT_TRUE(test::writeSilentWav(at(name), 1, 8000, 100));
            }
            changes.append({at(name), true, false});
        }
        state().watchedFolders().applyWatchedFolderChanges(changes);
        settle();
    }
    if (row.stationFrom >= 0) {
        ASSERT_TRUE(state().isStreamingRadio()) << "the station played through the batches";
        state().sessions().stopRadio(true);
    }

    const QStringList album{at(QStringLiteral("before.wav")), image + QStringLiteral("#cue=1:0.000000"),
        image + QStringLiteral("#cue=2:60.000000"), image + QStringLiteral("#cue=3:120.000000"), after};
    EXPECT_EQ(queuedIDs(), album);
    EXPECT_EQ(unavailableCount(), 0);
    QStringList recorded;
    for (const LibraryTrackRecord& record : harness.library().tracks())
        recorded.append(record.id);
    QStringList sortedAlbum = album;
    sortedAlbum.sort();
    recorded.sort();
    EXPECT_EQ(recorded, sortedAlbum);
    EXPECT_EQ(state().currentIndex(), 0);
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetArrivals,
    ::testing::Values(
        SheetArrival{"Together", {{"Live/Live Image.wav", "Live/z.wav", "Live/Live Image.cue"}}},
        SheetArrival{"ImageFirst", {{"Live/Live Image.wav", "Live/z.wav"}, {"Live/Live Image.cue"}}},
        SheetArrival{"SheetFirst", {{"Live/Live Image.cue"}, {"Live/Live Image.wav", "Live/z.wav"}}},
        SheetArrival{"ImageFirstWhileAStationPlays", {{"Live/Live Image.wav", "Live/z.wav"}, {"Live/Live Image.cue"}}, 0},
        SheetArrival{"SheetWhileAStationPlays", {{"Live/Live Image.wav", "Live/z.wav"}, {"Live/Live Image.cue"}}, 1},
        SheetArrival{"ImageFirstSheetAfterARestart", {{"Live/Live Image.wav", "Live/z.wav"}, {"Live/Live Image.cue"}}, -1, 1}),
    [](const ::testing::TestParamInfo<SheetArrival>& info) { return std::string(info.param.name); });

// A whole image that is the user's (opened by hand, played, rated, or the
// current track) stays, with its record, beside its sheet's tracks.
struct HeldImage {
    const char* name;
    std::function<void(AppState&, MusicLibraryStore&, const QString& image)> hold;
    bool addedByHand = false;
};

class HeldImages : public WatchedFolderStateTest, public ::testing::WithParamInterface<HeldImage> {};

TEST_P(HeldImages, StayWholeBesideTheSheetsTracks)
{
    // Long enough to be still playing when the checks come, however slow the machine.
    ASSERT_TRUE(test::writeSilentWav(at(QStringLiteral("before.wav")), 1, 8000, 8000 * 120));
    folder(QStringLiteral("Live"));
    const QString image = at(QStringLiteral("Live/Live Image.wav"));
    ASSERT_TRUE(test::writeSilentWav(image, 1, 8000, 100));
    open({at(QStringLiteral("before.wav"))});
    state().setWatchedFolderPaths({root});
    if (GetParam().addedByHand)
        open({image});
    else
        state().watchedFolders().applyWatchedFolderChanges({{image, true, false}});
    settle();
    ASSERT_EQ(queuedIDs(), (QStringList{at(QStringLiteral("before.wav")), image}));
    GetParam().hold(state(), harness.library(), image);

    const QString sheet = file(QStringLiteral("Live/Live Image.cue"),
        "FILE \"Live Image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n");
    state().watchedFolders().applyWatchedFolderChanges({{sheet, true, false}});
    settle();

    EXPECT_EQ(queuedIDs(), (QStringList{at(QStringLiteral("before.wav")), image,
                              image + QStringLiteral("#cue=1:0.000000"), image + QStringLiteral("#cue=2:60.000000")}));
    EXPECT_TRUE(harness.library().record(image).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldImages,
    ::testing::Values(
        HeldImage{"OpenedByHand", [](AppState&, MusicLibraryStore&, const QString&) {}, true},
        HeldImage{"Played",
            [](AppState&, MusicLibraryStore& library, const QString& image) {
                library.updateRecord(image, QDateTime::currentDateTimeUtc());
            }},
        HeldImage{"Rated",
            [](AppState&, MusicLibraryStore& library, const QString& image) {
                LibraryTrackRecord record = *library.record(image);
                record.rating = 80;
                library.updateRecords({record});
            }},
        HeldImage{"Current", [](AppState& state, MusicLibraryStore&, const QString&) { state.playTrack(1, false); }}),
    [](const ::testing::TestParamInfo<HeldImage>& info) { return std::string(info.param.name); });

// ---- Moves inside the watched folders ----

// A user's rename or move of files under the watched folders, seen by the
// real watcher as a pair of halves.
struct MoveRow {
    const char* name;
    QStringList watched; // relative to the root
    QStringList files; // relative, queued in this order
    // Each line runs once what the line before did has reached the queue,
    // so it comes alone in its batch.
    const char* script;
    // Where the audio of each of `files` stands afterwards; empty for one
    // whose audio is gone (another file was renamed over it).
    QStringList moved;
    // One of `files` the user took out of the queue (its record stays): it
    // stays out, wherever it goes.
    qsizetype takenOut = -1;
    // One of `files` loaded, paused, as the current track. Its entry stays
    // current where its audio goes, or at its path when another file was
    // renamed over it.
    qsizetype current = -1;
    // The watcher's batches from this line of the script on reach the
    // program only as it quits (taken, not applied yet), or never, when it
    // is killed: the rename chain is cut by the end.
    qsizetype cutFrom = -1;
};

// Each row twice: the program quits after the moves, or is killed with
// nothing saved since the moves began (whichever of the library's and the
// queue's delayed saves happened to land).
class WatchedFolderMoves : public WatchedFolderStateTest,
                           public ::testing::WithParamInterface<std::tuple<MoveRow, bool>> {};

// Each file keeps one record, at the path that now holds its audio, with its
// plays, rating and edited title; the queue keeps its entries in their
// places, and holds exactly the files it held, and the playlist its members,
// all naming the new paths. A file whose audio another was renamed over
// leaves no record, entry or place behind.
TEST_P(WatchedFolderMoves, RecordsQueueEntriesAndPlaylistPlacesFollowTheFiles)
{
    const MoveRow& row = std::get<0>(GetParam());
    const bool killed = std::get<1>(GetParam());
    QStringList paths;
    QList<QByteArray> heads;
    // Each file's audio has a length of its own, written in its header, so
    // the header tells which one stands where (whatever was written after
    // the audio since).
    const auto headOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(44) : QByteArray();
    };
    for (const QString& relative : row.files) {
        paths.append(at(relative));
        QDir().mkpath(QFileInfo(paths.last()).path());
        ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 100 + 10 * int(heads.size())));
        heads.append(headOf(paths.last()));
    }
    QList<QUrl> roots;
    QStringList watched;
    for (const QString& relative : row.watched) {
        watched.append(folder(relative));
        roots.append(QUrl::fromLocalFile(watched.last()));
    }
    // Queued and recorded already, nothing playing; adding the folders
    // adds nothing.
    QList<Track> queue;
    QList<LibraryTrackSource> sources;
    for (const QString& path : std::as_const(paths)) {
        queue.append(test::stateTestTrack(path));
        sources.append(libraryTrackSource(queue.last()));
    }
    harness.library().noteTracks(sources, {});
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder(roots);
    settle();
    ASSERT_EQ(queuedIDs(), paths);
    QStringList queuedPaths = paths;
    if (row.takenOut >= 0) {
        state().removeTracks({row.takenOut});
        queuedPaths.removeAt(row.takenOut);
        ASSERT_EQ(queuedIDs(), queuedPaths);
    }

    // Each file played a number of times of its own, and named by its
    // folder and its name.
    const auto playsOf = [](qsizetype index) { return int(index) + 2; };
    const auto titleOf = [&](qsizetype index) {
        const QFileInfo info(paths[index]);
        return QStringLiteral("Edited ") + info.dir().dirName() + u' ' + info.completeBaseName();
    };
    QList<LibraryTrackRecord> edited;
    for (qsizetype index = 0; index < paths.size(); ++index) {
        for (int play = 0; play < playsOf(index); ++play)
            harness.library().updateRecord(paths[index], QDateTime::currentDateTimeUtc());
        LibraryTrackRecord record = *harness.library().record(paths[index]);
        record.title = titleOf(index);
        record.rating = 4;
        edited.append(record);
    }
    state().applyEditedLibraryRecords(edited);
    const std::optional<SavedPlaylist> playlist = harness.library().addPlaylist(QStringLiteral("Mix"), std::nullopt,
        SavedPlaylistKind::manual, {paths.last(), paths.first()}, {}, true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(playlist);
    if (row.current >= 0) {
        state().playTrack(queuedPaths.indexOf(paths[row.current]), false);
        ASSERT_TRUE(test::waitUntil([&] { return state().currentIndex().has_value(); }));
    }
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
    harness.library().flushPersistence();

    test::WatchedFolderFeed feed(state(), watched);
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
    const QStringList lines = QString::fromUtf8(row.script).split(u'\n');
    const bool cut = row.cutFrom >= 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        if (line == row.cutFrom)
            feed.hold();
        run(lines[line], true);
        // A hidden file made after the line is told of in the batch that
        // ends it or a later one: once it is, the line's batch was applied
        // (or held).
        const QString applied = watched.first() + QStringLiteral("/.applied-") + QString::number(line);
        run(QStringLiteral("touch '") + applied + QLatin1Char('\''));
        if (cut && line >= row.cutFrom) {
            ASSERT_TRUE(test::waitUntil([&] { return feed.holds(applied); })) << lines[line].toStdString();
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return feed.reported(applied); })) << lines[line].toStdString();
        settle();
        // What the line wrote is known to the records (their files looked
        // at anew) before the next line moves those files.
        ASSERT_TRUE(test::waitUntil([&] { return !harness.library().isRenewingFileIdentities(); }))
            << lines[line].toStdString();
    }
    QStringList moved;
    QStringList queuedMoved;
    QStringList sortedMoved;
    for (qsizetype index = 0; index < row.moved.size(); ++index) {
        moved.append(row.moved[index].isEmpty() ? QString() : at(row.moved[index]));
        if (!moved.last().isEmpty()) {
            sortedMoved.append(moved.last());
            if (index != row.takenOut)
                queuedMoved.append(moved.last());
        }
    }
    std::sort(sortedMoved.begin(), sortedMoved.end());
    // Once the watcher has told of each file the script moved or wrote where
    // it stands now, what it told has been opened too.
    QStringList told;
    for (qsizetype index = 0; index < moved.size(); ++index)
        if (!moved[index].isEmpty() && (moved[index] != paths[index] || index == row.takenOut))
            told.append(moved[index]);
    ASSERT_TRUE(cut || test::waitUntil([&] {
        return queuedIDs() == queuedMoved
            && std::all_of(told.cbegin(), told.cend(), [&](const QString& path) { return feed.covered(path); });
    })) << queuedIDs().join(u' ').toStdString();
    settle();

    // Which audio stands where is the script's doing; the records must sit
    // on it.
    for (qsizetype index = 0; index < moved.size(); ++index) {
        if (!moved[index].isEmpty()) {
            ASSERT_EQ(headOf(moved[index]), heads[index]) << moved[index].toStdString();
        }
    }
    const auto expectRecordsOnTheirAudio = [&] {
        EXPECT_EQ(recordedPaths(), sortedMoved);
        EXPECT_EQ(queuedIDs(), queuedMoved);
        EXPECT_EQ(unavailableCount(), 0);
        if (row.current >= 0) {
            const QString current = moved[row.current].isEmpty() ? paths[row.current] : moved[row.current];
            EXPECT_EQ(state().currentIndex(), queuedMoved.indexOf(current));
            // What the desktop is told of the track playing is its record's.
            const std::optional<Track> loaded = harness.player().currentTrack();
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->title, harness.library().record(current)->title);
        }
        for (qsizetype index = 0; index < moved.size(); ++index) {
            if (moved[index].isEmpty())
                continue;
            const std::optional<LibraryTrackRecord> record = harness.library().record(moved[index]);
            ASSERT_TRUE(record) << moved[index].toStdString();
            EXPECT_EQ(record->playCount, playsOf(index)) << moved[index].toStdString();
            EXPECT_EQ(record->rating, 4) << moved[index].toStdString();
            EXPECT_EQ(record->title, titleOf(index));
            const qsizetype entry = queuedMoved.indexOf(moved[index]);
            if (entry >= 0) {
                EXPECT_EQ(state().tracks()[entry].title, record->title);
            }
        }
        QList<QString> members;
        for (const QString& member : {moved.last(), moved.first()})
            if (!member.isEmpty())
                members.append(member);
        const auto found = std::find_if(harness.library().playlists().cbegin(), harness.library().playlists().cend(),
            [&](const SavedPlaylist& p) { return p.id == playlist->id; });
        ASSERT_NE(found, harness.library().playlists().cend());
        EXPECT_EQ(found->trackIDs, members);
        // The library's indexes, kept up to date move by move, are what
        // building them anew gives.
        EXPECT_TRUE(harness.library().indexesMatchRecords());
    };
    if (!cut) {
        expectRecordsOnTheirAudio();
        EXPECT_EQ(state().errorMessage(), std::nullopt);
    }

    // And so at the next start.
    if (killed) {
        harness.reopen([] {});
    } else {
        // What the watcher handed over just before the quit, not taken by
        // the main thread yet.
        if (cut) {
            ASSERT_TRUE(harness.folderWatcher && harness.folderWatcher->watchedFolderHandler);
            for (const WatchedFolderPathChanges& changes : feed.takeHeld())
                harness.folderWatcher->watchedFolderHandler(changes);
        }
        state().prepareForTermination();
        harness.restart();
    }
    state().scheduleRestoreSavedPlaybackState(false);
    // A record on no file goes once the start's recovery is done, which may
    // be after the restored queue has let its entry go.
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == queuedMoved && recordedPaths() == sortedMoved; }))
        << queuedIDs().join(u' ').toStdString() << " / " << recordedPaths().join(u' ').toStdString();
    settle();
    expectRecordsOnTheirAudio();
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchedFolderMoves,
    ::testing::Combine(::testing::Values(
        MoveRow{"FolderRenamed", {"Music"},
            {"Music/\u00C4rtist/\u00C4lbum/01 Song.wav", "Music/\u00C4rtist/\u00C4lbum/02 Song.wav",
                "Music/\u00C4rtist/\u00C4lbum/CD2/03 Song.wav"},
            "mv 'Music/\u00C4rtist/\u00C4lbum' 'Music/\u00C4rtist/Album Renamed'",
            {"Music/\u00C4rtist/Album Renamed/01 Song.wav", "Music/\u00C4rtist/Album Renamed/02 Song.wav",
                "Music/\u00C4rtist/Album Renamed/CD2/03 Song.wav"}},
        MoveRow{"FileRenamed", {"Music"}, {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "mv 'Music/A/02 Song.wav' 'Music/A/02 Renamed.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Renamed.wav", "Music/A/03 Song.wav"}},
        MoveRow{"FolderMovedBetweenWatchedFolders", {"One", "Two"},
            {"One/Album/01 Song.wav", "One/Album/02 Song.wav", "Two/Other/03 Song.wav"}, "mv One/Album Two/Album",
            {"Two/Album/01 Song.wav", "Two/Album/02 Song.wav", "Two/Other/03 Song.wav"}},
        // Names in decomposed form, as some file systems and copies keep
        // them: what follows the moved folder is spelled as on disk.
        MoveRow{"DecomposedNamesBelowARenamedFolder", {"Music"},
            {"Music/Ba\u0308nd/01 Lo\u0308v.wav", "Music/Ba\u0308nd/02 Song.wav"},
            "mv 'Music/Ba\u0308nd' 'Music/Renamed'", {"Music/Renamed/01 Lo\u0308v.wav", "Music/Renamed/02 Song.wav"}},
        // Names swapped through a third name in one go, as a track order is
        // mended by hand: each record ends at its own file.
        MoveRow{"FoldersSwappedThroughAThirdName", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/B/03 Song.wav"},
            "mv Music/A Music/T; mv Music/B Music/A; mv Music/T Music/B",
            {"Music/B/01 Song.wav", "Music/B/02 Song.wav", "Music/A/03 Song.wav"}},
        MoveRow{"FilesSwappedThroughAThirdName", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' t.wav; mv '02 Song.wav' '01 Song.wav'; mv t.wav '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}},
        MoveRow{"ThreeFilesRotated", {"Music"}, {"Music/A/a.wav", "Music/A/b.wav", "Music/A/c.wav"},
            "cd Music/A; mv a.wav t.wav; mv c.wav a.wav; mv b.wav c.wav; mv t.wav b.wav",
            {"Music/A/b.wav", "Music/A/c.wav", "Music/A/a.wav"}},
        MoveRow{"FileRenamedThenItsFolder", {"Music"}, {"Music/A/01 Song.wav", "Music/A/02 Song.wav"},
            "mv 'Music/A/01 Song.wav' 'Music/A/09 Song.wav'; mv Music/A Music/B",
            {"Music/B/09 Song.wav", "Music/B/02 Song.wav"}},
        // The renamed folder is opened again for what nothing followed: the
        // song taken out of the queue is no new file there.
        MoveRow{"FolderRenamedWithASongTakenOut", {"Music"},
            {"Music/Artist/Album/01 Song.wav", "Music/Artist/Album/02 Song.wav", "Music/Artist/Album/03 Song.wav"},
            "mv Music/Artist/Album 'Music/Artist/Album Renamed'",
            {"Music/Artist/Album Renamed/01 Song.wav", "Music/Artist/Album Renamed/02 Song.wav",
                "Music/Artist/Album Renamed/03 Song.wav"},
            1},
        // A song taken out of the queue appears again where it was (a tag
        // editor's staged copy renamed over it).
        MoveRow{"SongTakenOutRewrittenInPlace", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cp 'Music/A/02 Song.wav' 'Music/A/.02 Song.tmp' && mv -f 'Music/A/.02 Song.tmp' 'Music/A/02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}, 1},
        // A converter or tag script writes a copy under an audio name (the
        // watcher tells of it, it is opened and recorded) and renames it
        // over the original: that record's file, re-written. The copy's
        // blank record and its entry go.
        MoveRow{"TempFileRenamedOverTheOriginalAtOnce", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; { head -c 44 '02 Song.wav'; sleep 0.2; tail -c +45 '02 Song.wav'; } > '02 Song.tmp.wav' "
            "&& mv '02 Song.tmp.wav' '02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}},
        MoveRow{"TempFileRenamedOverTheOriginalLater", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; cp '02 Song.wav' '02 Song.tmp.wav'\n"
            "cd Music/A; mv '02 Song.tmp.wav' '02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}},
        // The same, the rename over the original cut off by the end: with a
        // kill, the copy's record and entry, on no file now, go at the next
        // start.
        MoveRow{"TempFileRenamedOverTheOriginalCutByTheEnd", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; cp '02 Song.wav' '02 Song.tmp.wav'\n"
            "cd Music/A; mv '02 Song.tmp.wav' '02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}, -1, -1, 1},
        // An editor that keeps a backup: the song's file goes to a name the
        // scan never takes, and a new one stands where it was; the record
        // stays at its path, on the new file, whether both come in one
        // batch or one after the other.
        MoveRow{"BackupKeptBesideTheSavedFile", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '02 Song.wav' '02 Song.wav~' && cp '02 Song.wav~' '02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}},
        MoveRow{"BackupKeptThenTheSavedFileLater", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '02 Song.wav' '02 Song.wav~'\n"
            "cd Music/A; cp '02 Song.wav~' '02 Song.wav'",
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"}},
        // One recorded song renamed over another: its record follows, and
        // the other's record and entry go with the audio that was replaced.
        MoveRow{"SongRenamedOverAnotherSong", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv -f '01 Song.wav' '02 Song.wav'", {"Music/A/02 Song.wav", "", "Music/A/03 Song.wav"}},
        // The same over the current track: its entry stays current, on the
        // record that came, and the file is queued once.
        MoveRow{"SongRenamedOverTheCurrentSong", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv -f '01 Song.wav' '02 Song.wav'", {"Music/A/02 Song.wav", "", "Music/A/03 Song.wav"}, -1,
            1},
        // Names swapped through a hidden name, each rename alone in its
        // batch (or the last one cut off): a file gone out of sight is
        // followed from where it went.
        MoveRow{"FilesSwappedThroughAHiddenNameOneByOne", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}},
        MoveRow{"FilesSwappedThroughAHiddenNameTheLastApart", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' .t; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}},
        // The albums share a name of a file.
        MoveRow{"FoldersSwappedThroughAHiddenNameOneByOne", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/B/01 Song.wav"},
            "mv Music/A Music/.T\n"
            "mv Music/B Music/A\n"
            "mv Music/.T Music/B",
            {"Music/B/01 Song.wav", "Music/B/02 Song.wav", "Music/A/01 Song.wav"}},
        // The same, as a script does it, cut by the end once the first
        // rename is followed: the rest reaches the program only as it quits,
        // or is lost with a kill. The current song went out of sight.
        MoveRow{"FilesSwappedThroughAHiddenNameCutByTheEnd", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}, -1, 0, 1},
        // Each rename of a swap alone in its batch, the end before the last
        // one was followed, or after: the current song's record, taken to
        // the hidden name with its file when the other took its place, is
        // found where the file went.
        MoveRow{"FilesSwappedThroughAHiddenNameEachAloneCutBeforeTheLast", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}, -1, 0, 2},
        MoveRow{"FilesSwappedThroughAHiddenNameEachAloneWithTheCurrentSong", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}, -1, 0},
        // The same after the songs were written anew, each through a
        // temporary name (new files), or grown where they are (a tag saved
        // in place): the files are found as they are now.
        MoveRow{"FilesRewrittenThenSwappedThroughAHiddenNameCutBeforeTheLast", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; for f in '01 Song.wav' '02 Song.wav'; do cp \"$f\" \".$f.tmp\"; mv -f \".$f.tmp\" \"$f\"; done\n"
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}, -1, 0, 3},
        MoveRow{"FilesGrownInPlaceThenSwappedThroughAHiddenNameCutBeforeTheLast", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/A/03 Song.wav"},
            "cd Music/A; printf 'JUNK\\000\\000\\000\\000' >> '01 Song.wav'; printf 'JUNK\\000\\000\\000\\000' >> '02 Song.wav'\n"
            "cd Music/A; mv '01 Song.wav' .t\n"
            "cd Music/A; mv '02 Song.wav' '01 Song.wav'\n"
            "cd Music/A; mv .t '02 Song.wav'",
            {"Music/A/02 Song.wav", "Music/A/01 Song.wav", "Music/A/03 Song.wav"}, -1, 0, 3},
        MoveRow{"FoldersSwappedThroughAHiddenNameCutByTheEnd", {"Music"},
            {"Music/A/01 Song.wav", "Music/A/02 Song.wav", "Music/B/01 Song.wav"},
            "mv Music/A Music/.T\n"
            "mv Music/B Music/A; mv Music/.T Music/B",
            {"Music/B/01 Song.wav", "Music/B/02 Song.wav", "Music/A/01 Song.wav"}, -1, 0, 1}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<MoveRow, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Killed" : "_Quit");
    });

// ---- The playing file taken away through a hidden name ----

// Another program takes the playing song's file (or its album folder) to a
// name the scan passes over and brings it, or a new file, back, while the
// song plays. Each command runs in the root.
struct PlayingFileRow {
    const char* name;
    QStringList commands;
    // Where each of the album's songs stands afterwards (its record and
    // queue entry), relative to the album.
    QStringList moved;
};

// Each row twice: the commands in one go, as a script runs them, or each
// alone in its batch, so that the file is seen gone at its name for a
// while.
class WatchedFolderMovesWhilePlaying : public WatchedFolderStateTest,
                                       public ::testing::WithParamInterface<std::tuple<PlayingFileRow, bool>> {};

// The player has the file open and plays on from it whatever happens to its
// name, to its end, and nothing else is heard; the queue entry and the
// record follow the file to where the chain ends, or stay on the name that
// a new file took.
TEST_P(WatchedFolderMovesWhilePlaying, TheSongPlaysOnAndItsEntryFollowsTheFile)
{
    const PlayingFileRow& row = std::get<0>(GetParam());
    const bool stepByStep = std::get<1>(GetParam());
    constexpr int kRate = test::kEngineTestRate;
    constexpr int kChannels = test::kEngineTestChannels;
    constexpr qsizetype kCurrent = 1;
    // Long enough to outlast every batch on a loaded machine.
    constexpr int kFrames = 60 * kRate;
    const test::RealtimeAlsaOutput output(kRate);
    harness.deviceSource = std::make_shared<AlsaAudioOutputDeviceSource>();
    harness.restart();
    // The player lets go of the output before the output goes.
    const auto stopFirst = qScopeGuard([&] { harness.stop(); });

    // Each song a stretch of the signal of its own; the playing one from
    // its start. The new file a re-encode writes is another stretch again.
    const QString made = folder(QStringLiteral("made"));
    const QStringList names{QStringLiteral("01 S\u00F4ng 6.flac"), QStringLiteral("02 S\u00F4ng 7.flac"),
        QStringLiteral("03 S\u00F4ng 8.flac")};
    for (qsizetype index = 0; index < names.size(); ++index) {
        const int from = index == kCurrent ? 0 : int(index + 1) * (11 * kRate + 333);
        ASSERT_FALSE(test::makeToneFile(made, names[index], kFrames, from).isEmpty());
    }
    ASSERT_FALSE(test::makeToneFile(root, QStringLiteral("reencoded.flac"), kFrames, 3 * kRate + 4567).isEmpty());

    // The songs arrive through the watched folder, and are then played and
    // rated.
    const QString music = folder(QStringLiteral("Music"));
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    test::WatchedFolderFeed feed(state(), {music});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
    run(QStringLiteral("mv made Music/Album"));
    QStringList paths;
    for (const QString& name : names)
        paths.append(at(QStringLiteral("Music/Album/") + name));
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == paths; })) << queuedIDs().join(u' ').toStdString();
    settle();
    // The first song began as it came into the empty queue: once it is
    // paused, what is heard from then on is the playing song's.
    ASSERT_TRUE(test::waitUntil([&] { return state().isPlaying(); }, test::kEngineTimeout));
    state().togglePlayPause();
    const size_t heardBeforeTheSong = output.heardSizeOnceStill();
    QList<LibraryTrackRecord> rated;
    for (const QString& path : std::as_const(paths)) {
        harness.library().updateRecord(path, QDateTime::currentDateTimeUtc());
        LibraryTrackRecord record = *harness.library().record(path);
        record.rating = 4;
        rated.append(record);
    }
    state().applyEditedLibraryRecords(rated);

    state().setVolume(1.0f);
    state().playTrack(kCurrent, true);
    ASSERT_TRUE(test::waitUntil([&] {
        return state().isPlaying() && output.heard().size() >= heardBeforeTheSong + size_t(kRate / 2 * kChannels);
    }, test::kEngineTimeout));
    // Plays and ratings as they stand now, each its own.
    QList<LibraryTrackRecord> before;
    for (const QString& path : std::as_const(paths))
        before.append(*harness.library().record(path));
    const double progressBefore = state().progress();

    QStringList batches;
    if (stepByStep) {
        batches = row.commands;
    } else {
        batches.append(QLatin1Char('(') + row.commands.join(QStringLiteral(") && (")) + QLatin1Char(')'));
    }
    for (qsizetype index = 0; index < batches.size(); ++index) {
        run(batches[index], true);
        // Told of in the batch that ends the command or a later one.
        const QString applied = music + QStringLiteral("/.applied-") + QString::number(index);
        run(QStringLiteral("touch '") + applied + QLatin1Char('\''));
        ASSERT_TRUE(test::waitUntil([&] { return feed.reported(applied); })) << batches[index].toStdString();
        settle();
    }
    QStringList moved;
    for (const QString& name : row.moved)
        moved.append(at(QStringLiteral("Music/Album/") + name));
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == moved && unavailableCount() == 0; }))
        << queuedIDs().join(u' ').toStdString();
    settle();

    // Still playing, and heard to go on.
    EXPECT_TRUE(state().isPlaying());
    const size_t heardBefore = output.heard().size();
    EXPECT_TRUE(test::waitUntil([&] { return output.heard().size() >= heardBefore + size_t(kRate * kChannels); },
        std::chrono::seconds(15)))
        << "the music stopped";
    EXPECT_TRUE(state().isPlaying());
    EXPECT_GT(state().progress(), progressBefore + 0.5);
    EXPECT_EQ(state().currentIndex(), kCurrent);
    EXPECT_EQ(state().errorMessage(), std::nullopt);

    // Each record on its audio, with its plays and rating.
    QStringList sortedMoved = moved;
    std::sort(sortedMoved.begin(), sortedMoved.end());
    EXPECT_EQ(recordedPaths(), sortedMoved);
    for (qsizetype index = 0; index < moved.size(); ++index) {
        const std::optional<LibraryTrackRecord> record = harness.library().record(moved[index]);
        ASSERT_TRUE(record) << moved[index].toStdString();
        EXPECT_EQ(record->playCount, before[index].playCount) << moved[index].toStdString();
        EXPECT_EQ(record->lastPlayed, before[index].lastPlayed) << moved[index].toStdString();
        EXPECT_EQ(record->rating, 4) << moved[index].toStdString();
    }

    // What was heard is the playing song's own audio from its start, and
    // nothing else.
    harness.stop();
    const std::vector<float> all = output.heard();
    const std::vector<float> heard(all.begin() + qsizetype(heardBeforeTheSong), all.end());
    const std::vector<float> source = test::makeSine(int(heard.size() / kChannels), kRate);
    ASSERT_GE(heard.size(), size_t(kRate * kChannels));
    EXPECT_LE(test::maxDifference(heard.data(), source.data(), source.size()), 1e-6f)
        << "something other than the playing file was heard";
}

INSTANTIATE_TEST_SUITE_P(Rows, WatchedFolderMovesWhilePlaying,
    ::testing::Combine(::testing::Values(
        // Two songs' names swapped through a hidden one.
        PlayingFileRow{"SwappedThroughAHiddenName",
            {QStringLiteral("cd Music/Album && mv '02 S\u00F4ng 7.flac' .t"),
                QStringLiteral("cd Music/Album && mv '03 S\u00F4ng 8.flac' '02 S\u00F4ng 7.flac'"),
                QStringLiteral("cd Music/Album && mv .t '03 S\u00F4ng 8.flac'")},
            {QStringLiteral("01 S\u00F4ng 6.flac"), QStringLiteral("03 S\u00F4ng 8.flac"),
                QStringLiteral("02 S\u00F4ng 7.flac")}},
        PlayingFileRow{"ToAHiddenNameAndBack",
            {QStringLiteral("cd Music/Album && mv '02 S\u00F4ng 7.flac' .t"),
                QStringLiteral("cd Music/Album && mv .t '02 S\u00F4ng 7.flac'")},
            {QStringLiteral("01 S\u00F4ng 6.flac"), QStringLiteral("02 S\u00F4ng 7.flac"),
                QStringLiteral("03 S\u00F4ng 8.flac")}},
        // A re-encode: the original set aside under a hidden name, the new
        // file written at its name, the original removed. The song's record
        // and entry name the new file; the old one plays on.
        PlayingFileRow{"ReencodedThroughAHiddenOriginal",
            {QStringLiteral("cd Music/Album && mv '02 S\u00F4ng 7.flac' '.02 S\u00F4ng 7.flac.orig'"),
                QStringLiteral("cp reencoded.flac 'Music/Album/02 S\u00F4ng 7.flac'"),
                QStringLiteral("rm 'Music/Album/.02 S\u00F4ng 7.flac.orig'")},
            {QStringLiteral("01 S\u00F4ng 6.flac"), QStringLiteral("02 S\u00F4ng 7.flac"),
                QStringLiteral("03 S\u00F4ng 8.flac")}},
        // A sync tool stages the album folder under a hidden name.
        PlayingFileRow{"AlbumStagedUnderAHiddenName",
            {QStringLiteral("mv Music/Album Music/.Album.sync"), QStringLiteral("mv Music/.Album.sync Music/Album")},
            {QStringLiteral("01 S\u00F4ng 6.flac"), QStringLiteral("02 S\u00F4ng 7.flac"),
                QStringLiteral("03 S\u00F4ng 8.flac")}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PlayingFileRow, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_StepByStep" : "_InOneGo");
    });

// A move whose other half lies outside the watched folders is a file gone
// and a file come, as before.
TEST_F(WatchedFolderStateTest, AMoveOutOfAndIntoTheWatchedFoldersIsAGoneAndAnAppearedFile)
{
    const QString out = file(QStringLiteral("Music/out.flac"));
    const QString kept = file(QStringLiteral("Music/kept.flac"));
    file(QStringLiteral("Elsewhere/in.flac"));
    state().addWatchedFolder({QUrl::fromLocalFile(at(QStringLiteral("Music")))});
    settle();
    harness.library().updateRecord(out, QDateTime::currentDateTimeUtc());
    test::WatchedFolderFeed feed(state(), {at(QStringLiteral("Music"))});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));

    run(QStringLiteral("mv Music/out.flac Elsewhere/out.flac; mv Elsewhere/in.flac Music/in.flac"));
    const QString in = at(QStringLiteral("Music/in.flac"));
    ASSERT_TRUE(test::waitUntil([&] { return isQueued(in) && !isQueued(out); }));
    settle();
    EXPECT_EQ(queuedIDs(), (QStringList{kept, out, in}));
    EXPECT_EQ(recordedPaths(), (QStringList{in, kept, out}));
    EXPECT_EQ(harness.library().record(out)->playCount, 1);
}

// Moves the program did not outlast, and the places that name the files
// saved at different moments (the library 0.35 s after a change, the queue
// 0.65 s): what a start finds must still be one record per file at its
// path, the queue on them, the current item where it was, its favourite
// mark and its playlist place.
struct UnsavedMoveRow {
    const char* name;
    // Which saves landed before the program ended.
    bool librarySaved;
    bool queueSaved;
    // The rename came while an organization held the watcher back.
    bool duringAHold = false;
    // Ended by a quit (else killed).
    bool quit = false;
    // The rename came at the start after, between the restore's reading
    // of the saved queue and its putting the queue in place.
    bool duringTheRestore = false;
};

class UnsavedMoves : public WatchedFolderStateTest, public ::testing::WithParamInterface<UnsavedMoveRow> {};

TEST_P(UnsavedMoves, AreFollowedEverywhereAtTheNextStart)
{
    const UnsavedMoveRow& row = GetParam();
    const QString music = folder(QStringLiteral("Music"));
    QStringList paths;
    QStringList moved;
    QList<Track> queue;
    QList<LibraryTrackSource> sources;
    for (const char* name : {"01 Song.wav", "02 Song.wav", "03 Song.wav"}) {
        paths.append(at(QStringLiteral("Music/Album/") + QLatin1String(name)));
        moved.append(at(QStringLiteral("Music/Renamed/") + QLatin1String(name)));
        QDir().mkpath(QFileInfo(paths.last()).path());
        ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 32000));
        queue.append(test::stateTestTrack(paths.last()));
        sources.append(libraryTrackSource(queue.last()));
    }
    harness.library().noteTracks(sources, {});
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    for (const QString& path : std::as_const(paths))
        harness.library().updateRecord(path, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(harness.library().addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
        {paths[2]}, {}, true, std::nullopt, std::nullopt, std::nullopt));
    state().toggleFavorite(0);
    state().playTrack(1, false);
    state().seek(1.5);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(state().progress() - 1.5) < 0.01; }));
    // Everything on disk as it was before the rename.
    ASSERT_TRUE(test::waitUntil([&] {
        return harness.preferences->contains(QueuePreferences::kFavoriteTrackIDsKey);
    }));
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
    harness.library().flushPersistence();

    if (row.duringTheRestore) {
        state().prepareForTermination();
        harness.restart();
        test::WatchedFolderFeed feed(state(), {music});
        ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
        feed.hold();
        run(QStringLiteral("mv Music/Album Music/Renamed"));
        ASSERT_TRUE(test::waitUntil([&] { return feed.holdsMoveTo(at(QStringLiteral("Music/Renamed"))); }));
        state().scheduleRestoreSavedPlaybackState(false);
        feed.deliverHeld();
        ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == moved; })) << queuedIDs().join(u' ').toStdString();
        settle();
        EXPECT_EQ(recordedPaths(), moved);
        EXPECT_EQ(unavailableCount(), 0);
        EXPECT_EQ(state().currentIndex(), 1);
        EXPECT_NEAR(state().progress(), 1.5, 0.01);
        EXPECT_EQ(state().errorMessage(), std::nullopt);
        if (row.quit)
            state().prepareForTermination();
    } else {
        test::WatchedFolderFeed feed(state(), {music});
        ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
        WatchedFolders::ChangeHold hold;
        if (row.duringAHold)
            hold = state().watchedFolders().changeHolder()();
        run(QStringLiteral("mv Music/Album Music/Renamed"));
        if (row.duringAHold) {
            ASSERT_TRUE(test::waitUntil([&] { return feed.covered(moved[0]); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(queuedIDs(), paths) << "held back";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == moved; }));
        }
        if (row.librarySaved)
            harness.library().flushPersistence();
        if (row.queueSaved) {
            ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
        }
        if (row.quit)
            state().prepareForTermination();
    }
    // Whatever was not saved above is lost with the process.
    harness.reopen([] {});
    state().scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == moved; })) << queuedIDs().join(u' ').toStdString();
    settle();
    EXPECT_EQ(recordedPaths(), moved);
    EXPECT_EQ(unavailableCount(), 0);
    for (const QString& path : std::as_const(moved))
        EXPECT_EQ(harness.library().record(path)->playCount, 1) << path.toStdString();
    EXPECT_EQ(state().currentIndex(), 1);
    EXPECT_NEAR(state().progress(), 1.5, 0.01);
    EXPECT_EQ(state().favoriteTrackIDs(), (QSet<QString>{moved[0]}));
    ASSERT_EQ(harness.library().playlists().size(), 1);
    EXPECT_EQ(harness.library().playlists()[0].trackIDs, (QList<QString>{moved[2]}));
    // What this start followed is saved in every place, and the move leaves
    // the journal in this run.
    ASSERT_TRUE(test::waitUntil([&] { return harness.fileMovesJournalIsEmpty(); })) << "the move stays in the journal";

    // Once every place holds the move, the next start has nothing left to
    // follow, and nothing follows twice.
    state().prepareForTermination();
    ASSERT_TRUE(restartAndRestore([&] { return queuedIDs() == moved; }));
    EXPECT_EQ(recordedPaths(), moved);
    EXPECT_NEAR(state().progress(), 1.5, 0.01);
    EXPECT_TRUE(FileMoveJournal(harness.fileMovesPath()).followedAfter(0).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, UnsavedMoves,
    ::testing::Values(UnsavedMoveRow{"LibrarySavedQueueNot", true, false},
        UnsavedMoveRow{"QueueSavedLibraryNot", false, true}, UnsavedMoveRow{"NeitherSaved", false, false},
        UnsavedMoveRow{"BothSaved", true, true},
        UnsavedMoveRow{"DuringAHoldThenKilled", false, false, true},
        UnsavedMoveRow{"DuringAHoldThenQuit", false, false, true, true},
        UnsavedMoveRow{"DuringTheRestoreThenQuit", true, true, false, true, true}),
    [](const ::testing::TestParamInfo<UnsavedMoveRow>& info) { return std::string(info.param.name); });

// A converter writes a copy of a song beside it under an audio name, which
// the watcher tells of and the program queues and records, both saved; its
// rename over the original is cut off by a kill. At the next start, whose
// re-read of the folder finds the copy gone, a copy's record that only the
// watcher noted and that holds nothing of the user's goes with its entry;
// one the user played, or opened, stays, shown missing.
struct CutCopyRow {
    const char* name;
    bool played;
    bool openedByTheUser;
};

class CopyRenamedOverItsOriginalThenKilled : public WatchedFolderStateTest,
                                              public ::testing::WithParamInterface<CutCopyRow> {};

TEST_P(CopyRenamedOverItsOriginalThenKilled, LeavesNoBlankRecordBehind)
{
    const CutCopyRow& row = GetParam();
    const QString music = folder(QStringLiteral("Music"));
    const QString first = at(QStringLiteral("Music/A/01 Song.wav"));
    const QString second = at(QStringLiteral("Music/A/02 Song.wav"));
    const QString copy = at(QStringLiteral("Music/A/02 Song.tmp.wav"));
    QDir().mkpath(QFileInfo(first).path());
    ASSERT_TRUE(test::writeSilentWav(first, 1, 8000, 100));
    ASSERT_TRUE(test::writeSilentWav(second, 1, 8000, 110));
    // Queued and recorded already, nothing playing.
    const QList<Track> queue{test::stateTestTrack(first), test::stateTestTrack(second)};
    harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_EQ(queuedIDs(), (QStringList{first, second}));
    harness.library().updateRecord(second, QDateTime::currentDateTimeUtc());

    test::WatchedFolderFeed feed(state(), {music});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
    if (row.openedByTheUser) {
        // The user's own open comes before the watcher's report of it.
        feed.hold();
        ASSERT_TRUE(QFile::copy(second, copy));
        ASSERT_TRUE(test::waitUntil([&] { return feed.holds(copy); }));
        open({copy});
        feed.deliverHeld();
    } else {
        ASSERT_TRUE(QFile::copy(second, copy));
    }
    ASSERT_TRUE(test::waitUntil([&] { return isQueued(copy); }));
    settle();
    if (row.played)
        harness.library().updateRecord(copy, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
    harness.library().flushPersistence();

    feed.hold();
    run(QStringLiteral("cd Music/A; mv '02 Song.tmp.wav' '02 Song.wav'"));
    ASSERT_TRUE(test::waitUntil([&] { return feed.holdsMoveTo(second); }));
    harness.reopen([] {});
    state().scheduleRestoreSavedPlaybackState(false);
    const bool stays = row.played || row.openedByTheUser;
    const QStringList expected = stays ? QStringList{first, second, copy} : QStringList{first, second};
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == expected; })) << queuedIDs().join(u' ').toStdString();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(queuedIDs(), expected);
    QStringList recorded = expected;
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recordedPaths(), recorded);
    EXPECT_EQ(unavailableCount(), stays ? 1 : 0);
    EXPECT_EQ(harness.library().record(second)->playCount, 1);
    if (row.played) {
        EXPECT_EQ(harness.library().record(copy)->playCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyRenamedOverItsOriginalThenKilled,
    ::testing::Values(CutCopyRow{"NotedByTheWatcherOnly", false, false},
        CutCopyRow{"PlayedSince", true, false}, CutCopyRow{"OpenedByTheUser", false, true}),
    [](const ::testing::TestParamInfo<CutCopyRow>& info) { return std::string(info.param.name); });

// At a start, of the blank records only the watcher noted whose files are
// gone, only those still gone at the clean-up's second look go, with their
// queue entries. A file right inside the mount point of a disk the system
// declares and has not mounted is not gone; an album a sync tool puts back
// between the two looks keeps its records, their dates added and their
// queue places, and plays again.
TEST_F(WatchedFolderStateTest, TheStartUpCleanUpTakesOnlyWhatIsStillGoneAndNothingOnADiskNotMounted)
{
    const QString music = folder(QStringLiteral("Music"));
    const QString onDisk = at(QStringLiteral("Music/Disk/01 Song.wav"));
    const QString deleted = at(QStringLiteral("Music/Gone/02 Song.wav"));
    const QStringList synced{at(QStringLiteral("Music/Synced/03 Song.wav")), at(QStringLiteral("Music/Synced/04 Song.wav"))};
    // The entry the queue starts at (always kept), and one after the album.
    const QString first = at(QStringLiteral("Music/Other/00 Song.wav"));
    const QString last = at(QStringLiteral("Music/Other/05 Song.wav"));
    const QStringList paths = QStringList{first, onDisk, deleted} + synced + QStringList{last};
    queueNotedInWatchedFolder(music, paths, [](const QString& path, qsizetype index) {
        QDir().mkpath(QFileInfo(path).path());
        return test::writeSilentWav(path, 1, 8000, 100 + 10 * int(index));
    });
    ASSERT_FALSE(HasFatalFailure());

    // The disk is declared and not mounted, in tables of the test's own.
    const QString diskFolder = QFileInfo(onDisk).path();
    const QString fileSystemTable = file(QStringLiteral("Tables/fstab"),
        "/dev/sdb1 " + QFile::encodeName(diskFolder).replace(" ", "\\040") + " ext4 noauto,user 0 2\n");
    const QString mountTable = file(QStringLiteral("Tables/mountinfo"), "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    harness.vanishedFileLooks.mountTables = {fileSystemTable, mountTable};
    // No event is handled between the first look and the album's return,
    // so the second look comes after it however short its wait.
    harness.vanishedFileLooks.secondLookDelayMs = 1000;
    const QString away = folder(QStringLiteral("Away"));
    const auto awayPath = [&](const QString& path) { return away + QLatin1Char('/') + QFileInfo(path).fileName(); };
    harness.reopen([&] {
        ASSERT_TRUE(QFile::rename(onDisk, awayPath(onDisk)));
        ASSERT_TRUE(QFile::remove(deleted));
        for (const QString& path : synced)
            ASSERT_TRUE(QFile::rename(path, awayPath(path)));
    });
    test::WatchedFolderFeed feed(state(), {music});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
    state().scheduleRestoreSavedPlaybackState(false);
    const TrackRelinking& relinking = state().fileMoves().relinking();
    ASSERT_TRUE(test::waitUntil([&] { return !relinking.vanishedFilesAwaitingASecondLook().isEmpty(); }));
    QStringList awaiting = relinking.vanishedFilesAwaitingASecondLook();
    std::sort(awaiting.begin(), awaiting.end());
    EXPECT_EQ(awaiting, QStringList{deleted} + synced) << "found gone at the first look";
    QHash<QString, QDateTime> dateAdded;
    for (const QString& path : QStringList{onDisk} + synced)
        dateAdded.insert(path, harness.library().record(path).value_or(LibraryTrackRecord()).dateAdded);

    for (const QString& path : synced)
        ASSERT_TRUE(QFile::rename(awayPath(path), path));
    ASSERT_TRUE(test::waitUntil([&] {
        return relinking.vanishedFilesAwaitingASecondLook().isEmpty() && isQueued(synced[0]) && isQueued(synced[1]);
    }));
    settle();
    const QStringList kept = QStringList{first, onDisk} + synced + QStringList{last};
    EXPECT_EQ(queuedIDs(), kept);
    QStringList recorded = kept;
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recordedPaths(), recorded);
    EXPECT_EQ(unavailableCount(), 1) << "the disk's song is shown missing";
    for (auto it = dateAdded.cbegin(); it != dateAdded.cend(); ++it) {
        ASSERT_TRUE(harness.library().record(it.key())) << it.key().toStdString();
        EXPECT_EQ(harness.library().record(it.key())->dateAdded, it.value()) << it.key().toStdString();
    }
}

// A disk mounted inside the watched folder, which the file-system table
// declares, is not mounted when the program starts: the blank records of
// its songs and their queue entries stay, shown missing, while a song
// deleted meanwhile goes. Once the disk is mounted its songs play again
// where they were in the queue, with the records and dates added they had.
TEST(WatchedFolderMount, ADiskNotMountedAtAStartKeepsItsSongsAndBringsThemBackWhenMounted)
{
    if (!test::inNamespaceChild())
        test::runInNamespace({QStringLiteral("-Urm")}, QStringLiteral("WatchedFolderMountChild.*"));
}

class WatchedFolderMountChild : public WatchedFolderStateTest {};

TEST_F(WatchedFolderMountChild, DiskNotMountedAtAStart)
{
    if (!test::inNamespaceChild())
        GTEST_SKIP() << "runs inside a mount namespace only";
    const QString music = folder(QStringLiteral("Music"));
    const QString disk = folder(QStringLiteral("Music/Disk"));
    run(QStringLiteral("mount -t tmpfs none Music/Disk"));
    const QString first = at(QStringLiteral("Music/Other/00 Song.wav"));
    const QStringList onDisk{at(QStringLiteral("Music/Disk/01 Song.wav")), at(QStringLiteral("Music/Disk/Album/02 Song.wav"))};
    const QString deleted = at(QStringLiteral("Music/Other/03 Song.wav"));
    const QString last = at(QStringLiteral("Music/Other/04 Song.wav"));
    const QStringList paths = QStringList{first} + onDisk + QStringList{deleted, last};
    // Each song's audio, written at `where` (its path unless given).
    const auto write = [&](const QString& path, QString where = {}) {
        if (where.isEmpty())
            where = path;
        QDir().mkpath(QFileInfo(where).path());
        return test::writeSilentWav(where, 1, 8000, 100 + 10 * int(paths.indexOf(path)));
    };
    queueNotedInWatchedFolder(music, paths, [&](const QString& path, qsizetype) { return write(path); });
    ASSERT_FALSE(HasFatalFailure());

    // Started with the disk not mounted, the program's own watcher watching.
    state().prepareForTermination();
    run(QStringLiteral("umount Music/Disk"));
    ASSERT_TRUE(QFile::remove(deleted));
    harness.vanishedFileLooks.mountTables.fileSystemTable = file(QStringLiteral("fstab"),
        "LABEL=MUSIC " + QFile::encodeName(disk).replace(" ", "\\040") + " ext4 noauto,user 0 2\n");
    harness.watchForReal = true;
    harness.restart();
    state().scheduleRestoreSavedPlaybackState(false);
    const QStringList kept = QStringList{first} + onDisk + QStringList{last};
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == kept; })) << queuedIDs().join(u' ').toStdString();
    settle();
    EXPECT_EQ(unavailableCount(), 2);
    QStringList recorded = kept;
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recordedPaths(), recorded);
    QHash<QString, QDateTime> dateAdded;
    for (const QString& path : onDisk)
        dateAdded.insert(path, harness.library().record(path).value_or(LibraryTrackRecord()).dateAdded);

    // The disk comes with its songs on it: no watch sees them written.
    const QString staging = folder(QStringLiteral("Staging"));
    run(QStringLiteral("mount -t tmpfs none Staging"));
    for (const QString& path : onDisk)
        ASSERT_TRUE(write(path, staging + path.mid(disk.size())));
    run(QStringLiteral("mount --bind Staging Music/Disk"));
    ASSERT_TRUE(test::waitUntil([&] { return isQueued(onDisk[0]) && isQueued(onDisk[1]); }))
        << "the mounted disk is not read";
    settle();
    EXPECT_EQ(queuedIDs(), kept);
    EXPECT_EQ(unavailableCount(), 0);
    EXPECT_EQ(recordedPaths(), recorded);
    for (const QString& path : onDisk) {
        ASSERT_TRUE(harness.library().record(path)) << path.toStdString();
        EXPECT_EQ(harness.library().record(path)->dateAdded, dateAdded.value(path)) << path.toStdString();
    }
    state().prepareForTermination();
    harness.stop();
    run(QStringLiteral("umount Music/Disk; umount Staging"));
}

// A run that moved the album holding the current track, a rename of the
// album it made while it held the watcher, and a quit before either was
// followed: the next start follows the run's moves to where the files no
// longer are, then the held rename to where they are. The current track is
// not loaded from the path the run left, but once it stands on its file,
// where it was left, and the player plays that file.
TEST_F(WatchedFolderStateTest, AMissingCurrentTrackIsLoadedOnlyOnceAMoveBringsItToItsFile)
{
    const QString music = folder(QStringLiteral("Music"));
    QStringList paths;
    QStringList organized;
    QStringList renamed;
    QList<Track> queue;
    for (const char* name : {"01 Song.wav", "02 Song.wav", "03 Song.wav"}) {
        paths.append(at(QStringLiteral("Music/Album/") + QLatin1String(name)));
        organized.append(at(QStringLiteral("Music/Organized/") + QLatin1String(name)));
        renamed.append(at(QStringLiteral("Music/Renamed/") + QLatin1String(name)));
        QDir().mkpath(QFileInfo(paths.last()).path());
        ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 32000));
        queue.append(test::stateTestTrack(paths.last()));
    }
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    state().playTrack(1, false);
    state().seek(1.5);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(state().progress() - 1.5) < 0.01; }));
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
    state().prepareForTermination();
    harness.restart();
    run(QStringLiteral("mv Music/Album Music/Renamed"));
    state().scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == paths; }));
    settle();
    ASSERT_EQ(unavailableCount(), 3);

    // The run's moves, as its recovery has them followed.
    QList<QPair<QString, QString>> moves;
    for (qsizetype index = 0; index < paths.size(); ++index)
        moves.append({paths[index], organized[index]});
    state().fileMoves().relinking().relinkMovedFiles(moves);
    QCoreApplication::processEvents();
    EXPECT_EQ(queuedIDs(), organized);
    EXPECT_EQ(unavailableCount(), 3) << "no file stands there";
    EXPECT_EQ(state().errorMessage(), std::nullopt);

    // Then the held rename.
    WatchedFolderPathChanges rename{{organized[0].section(u'/', 0, -2), false, true},
        {renamed[0].section(u'/', 0, -2), true, true, organized[0].section(u'/', 0, -2)}};
    rename.moves.append({organized[0].section(u'/', 0, -2), renamed[0].section(u'/', 0, -2)});
    state().watchedFolders().applyWatchedFolderChanges(rename);
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<Track> loaded = harness.player().currentTrack();
        return loaded && loaded->id == renamed[1];
    }));
    settle();
    EXPECT_EQ(queuedIDs(), renamed);
    EXPECT_EQ(unavailableCount(), 0);
    EXPECT_EQ(state().currentIndex(), 1);
    EXPECT_NEAR(state().progress(), 1.5, 0.01);
    EXPECT_EQ(state().errorMessage(), std::nullopt);
}

// A mover that holds the watcher tells it of its own renames: the watcher's
// report of them is neither written down a second time (at a library's size
// that would be one line per moved file while the run lasts) nor followed
// again, while a user's rename beside them is both. Each record ends on its
// own audio, at once and at the next start.
TEST_F(WatchedFolderStateTest, AHoldersOwnRenamesAreNotWrittenDownOrFollowedAgain)
{
    const QString music = folder(QStringLiteral("Music"));
    QStringList paths;
    QList<Track> queue;
    QList<LibraryTrackSource> sources;
    for (const char* name : {"01 Song.wav", "02 Song.wav", "03 Song.wav"}) {
        paths.append(at(QStringLiteral("Music/A/") + QLatin1String(name)));
        QDir().mkpath(QFileInfo(paths.last()).path());
        ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 100 + 10 * int(queue.size())));
        queue.append(test::stateTestTrack(paths.last()));
        sources.append(libraryTrackSource(queue.last()));
    }
    harness.library().noteTracks(sources, {});
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    for (qsizetype index = 0; index < paths.size(); ++index)
        for (qsizetype play = 0; play <= index; ++play)
            harness.library().updateRecord(paths[index], QDateTime::currentDateTimeUtc());
    QDir().mkpath(at(QStringLiteral("Music/Organized")));
    const QStringList moved{at(QStringLiteral("Music/Organized/01 Song.wav")),
        at(QStringLiteral("Music/Organized/02 Song.wav")), at(QStringLiteral("Music/A/03 Renamed.wav"))};

    test::WatchedFolderFeed feed(state(), {music});
    ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
    WatchedFolders::ChangeHold hold = state().watchedFolders().changeHolder()();
    // The mover's renames, spelled as it spells them.
    hold->renaming(paths[0], moved[0]);
    hold->renaming(at(QStringLiteral("Music/A/../A/02 Song.wav")), moved[1]);
    run(QStringLiteral("cd Music; mv 'A/01 Song.wav' 'A/02 Song.wav' Organized/; mv 'A/03 Song.wav' 'A/03 Renamed.wav'"),
        true);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(moved.cbegin(), moved.cend(), [&](const QString& path) { return feed.covered(path); });
    }));
    QCoreApplication::processEvents();
    QFile journal(harness.fileMovesPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray written = journal.readAll();
    EXPECT_TRUE(written.contains(moved[2].toUtf8())) << "the user's rename is written down";
    EXPECT_FALSE(written.contains(moved[0].toUtf8()) || written.contains(moved[1].toUtf8()))
        << "the mover's renames are written down again";

    // The mover has its records follow, then lets go.
    (void)state().fileMoves().relinking().relinkMovedFiles({{paths[0], moved[0]}, {paths[1], moved[1]}});
    hold.reset();
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == moved; })) << queuedIDs().join(u' ').toStdString();
    settle();
    const auto expectRecordsOnTheirAudio = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(queuedIDs(), moved);
        QStringList sorted = moved;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(recordedPaths(), sorted);
        EXPECT_EQ(unavailableCount(), 0);
        for (qsizetype index = 0; index < moved.size(); ++index) {
            const std::optional<LibraryTrackRecord> record = harness.library().record(moved[index]);
            ASSERT_TRUE(record) << moved[index].toStdString();
            EXPECT_EQ(record->playCount, index + 1) << moved[index].toStdString();
        }
    };
    expectRecordsOnTheirAudio("after the hold");
    state().prepareForTermination();
    ASSERT_TRUE(restartAndRestore([&] { return queuedIDs() == moved; })) << queuedIDs().join(u' ').toStdString();
    expectRecordsOnTheirAudio("after a restart");
}

// An Organize Move of a large library: the watcher reports every one of the
// run's own renames while the run holds its batches back, and songs copied
// into the watched folder near the run's end come in the last of them.
// However many renames came first, those songs join the queue and the
// library, and are still there after a restart; the run's own files are not
// opened again.
TEST_F(WatchedFolderStateTest, SongsCopiedInNearTheEndOfAnOrganizeMoveAreTakenIn)
{
    const QString music = folder(QStringLiteral("Music"));
    QStringList paths;
    QList<Track> queue;
    QList<LibraryTrackSource> sources;
    for (const char* name : {"01 Song.wav", "02 Song.wav", "03 Song.wav"}) {
        paths.append(at(QStringLiteral("Music/A/") + QLatin1String(name)));
        QDir().mkpath(QFileInfo(paths.last()).path());
        ASSERT_TRUE(test::writeSilentWav(paths.last(), 1, 8000, 100 + 10 * int(queue.size())));
        queue.append(test::stateTestTrack(paths.last()));
        sources.append(libraryTrackSource(queue.last()));
    }
    harness.library().noteTracks(sources, {});
    state().replaceQueue(queue, std::nullopt);
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_TRUE(harness.folderWatcher && harness.folderWatcher->watchedFolderHandler);
    harness.folderWatcher->appliesChanges = true;
    const auto report = [&](const WatchedFolderPathChanges& changes) {
        // From a thread of its own, as the watcher reports.
        std::thread([&] { harness.folderWatcher->watchedFolderHandler(changes); }).join();
    };

    WatchedFolders::ChangeHold hold = state().watchedFolders().changeHolder()();
    // The run's renames: the queued songs', then those of the rest of a
    // large library, more than the opens that wait behind a running one
    // hold. Each is told to the hold before it is made, and reported in
    // batches as the watcher gathers them.
    QList<QPair<QString, QString>> renames;
    QStringList moved;
    for (const QString& path : std::as_const(paths)) {
        moved.append(at(QStringLiteral("Music/Organized/Artist/Album/")) + QFileInfo(path).fileName());
        renames.append({path, moved.last()});
    }
    for (int n = 0; n < int(WaitingOpenList::kMaxEntries) + 10'000; ++n) {
        const QString song = QStringLiteral("Artist %1/Album %2/%3 Song.wav").arg(n % 400).arg(n % 4000).arg(n);
        renames.append({at(QStringLiteral("Music/Library/") + song), at(QStringLiteral("Music/Organized/") + song)});
    }
    QDir().mkpath(QFileInfo(moved.first()).path());
    WatchedFolderPathChanges batch;
    for (const auto& [from, to] : std::as_const(renames)) {
        hold->renaming(from, to);
        if (paths.contains(from)) {
            ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
        }
        batch.append({from, false, false});
        batch.append({to, true, false, from});
        batch.moves.append({from, to});
        if (batch.moves.size() == 5'000)
            report(std::exchange(batch, {}));
    }
    report(std::exchange(batch, {}));
    // Near the end: an album copied in.
    QStringList late;
    WatchedFolderPathChanges arrived{{at(QStringLiteral("Music/Incoming/Late Album")), true, true}};
    for (int track = 1; track <= 10; ++track) {
        late.append(at(QStringLiteral("Music/Incoming/Late Album/%1 Late.wav").arg(track, 2, 10, QLatin1Char('0'))));
        QDir().mkpath(QFileInfo(late.last()).path());
        ASSERT_TRUE(test::writeSilentWav(late.last(), 1, 8000, 300 + track));
        arrived.append({late.last(), true, false});
    }
    report(arrived);
    // The run has its records follow, then lets go.
    (void)state().fileMoves().relinking().relinkMovedFiles(
        {{paths[0], moved[0]}, {paths[1], moved[1]}, {paths[2], moved[2]}});
    hold.reset();

    const QStringList expected = moved + late;
    ASSERT_TRUE(test::waitUntil([&] { return queuedIDs() == expected; }, 60s))
        << queuedIDs().mid(0, 20).join(u' ').toStdString();
    settle();
    const auto expectTakenIn = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(queuedIDs(), expected);
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(recordedPaths(), sorted);
        EXPECT_EQ(unavailableCount(), 0);
    };
    expectTakenIn("after the run");
    state().prepareForTermination();
    ASSERT_TRUE(restartAndRestore([&] { return queuedIDs() == expected; }))
        << queuedIDs().mid(0, 20).join(u' ').toStdString();
    expectTakenIn("after a restart");
}

// An organized copy is put in place from a staged file the organizer told
// of as its own rename: the copy is a new file in the watched folder and
// joins the queue and the library beside its source.
TEST_F(WatchedFolderStateTest, AnOrganizedCopyPutInPlaceFromAStagedFileIsTakenIn)
{
    const QString music = folder(QStringLiteral("Music"));
    const QString source = at(QStringLiteral("Music/A/01 Song.wav"));
    QDir().mkpath(QFileInfo(source).path());
    ASSERT_TRUE(test::writeSilentWav(source, 1, 8000, 100));
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_EQ(queuedIDs(), QStringList{source});
    ASSERT_TRUE(harness.folderWatcher && harness.folderWatcher->watchedFolderHandler);
    harness.folderWatcher->appliesChanges = true;

    const QString staged = at(QStringLiteral("Music/Organized/.vesk-organize-1234"));
    const QString copy = at(QStringLiteral("Music/Organized/01 Song.wav"));
    WatchedFolders::ChangeHold hold = state().watchedFolders().changeHolder()();
    QDir().mkpath(QFileInfo(copy).path());
    ASSERT_TRUE(QFile::copy(source, staged));
    hold->renaming(staged, copy);
    ASSERT_TRUE(QFile::rename(staged, copy));
    WatchedFolderPathChanges reported{{staged, false, false}, {copy, true, false, staged}};
    reported.moves.append({staged, copy});
    std::thread([&] { harness.folderWatcher->watchedFolderHandler(reported); }).join();
    hold.reset();

    ASSERT_TRUE(test::waitUntil([&] { return isQueued(copy); }));
    settle();
    EXPECT_EQ(queuedIDs(), (QStringList{source, copy}));
    EXPECT_EQ(recordedPaths(), (QStringList{source, copy}));
}

// A song dropped into a watched folder while an organization holds the
// watcher back, and the program ends before the organization does: the
// next start opens it once its restore has settled, and only it (neither a
// scan of the watched folder nor a report of the song the user took out of
// the queue, rewritten meanwhile, brings that song back).
TEST_F(WatchedFolderStateTest, WhatAppearedDuringAHoldTheProgramDidNotOutlastIsOpenedAtTheNextStart)
{
    const QString music = folder(QStringLiteral("Music"));
    const QString kept = at(QStringLiteral("Music/kept.wav"));
    const QString removed = at(QStringLiteral("Music/removed.wav"));
    const QString dropped = at(QStringLiteral("Music/Inbox/dropped.wav"));
    ASSERT_TRUE(test::writeSilentWav(kept, 1, 8000, 100));
    ASSERT_TRUE(test::writeSilentWav(removed, 1, 8000, 100));
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_EQ(queuedIDs(), (QStringList{kept, removed}));
    state().removeTracks({1});
    {
        test::WatchedFolderFeed feed(state(), {music});
        ASSERT_TRUE(test::waitUntil([&] { return feed.started(); }));
        WatchedFolders::ChangeHold hold = state().watchedFolders().changeHolder()();
        run(QStringLiteral("mkdir Music/Inbox && cp Music/kept.wav Music/Inbox/dropped.wav"
                           " && cp Music/kept.wav Music/removed.wav"));
        ASSERT_TRUE(test::waitUntil([&] { return feed.reported(dropped) && feed.reported(removed); }));
        settle();
        ASSERT_FALSE(isQueued(dropped));
        state().prepareForTermination();
    }
    QCoreApplication::processEvents();

    ASSERT_TRUE(restartAndRestore([&] { return isQueued(dropped); }));
    EXPECT_EQ(queuedIDs(), (QStringList{kept, dropped}));
    EXPECT_EQ(recordedPaths(), (QStringList{dropped, kept, removed}));

    // Opened once: a further start opens nothing again.
    state().removeTracks({1});
    state().prepareForTermination();
    ASSERT_TRUE(restartAndRestore([&] { return !state().tracks().isEmpty(); }));
    EXPECT_EQ(queuedIDs(), (QStringList{kept}));
    // A broad rescan (after dropped events) names the watched folder itself.
    state().watchedFolders().applyWatchedFolderChanges({{music, true, true}});
    settle();
    EXPECT_EQ(queuedIDs(), (QStringList{kept}));

    // What is kept there is read as outside input: anything but a list of
    // absolute paths in a watched folder opens nothing, and goes.
    const QString outside = file(QStringLiteral("Elsewhere/outside.wav"));
    const QVariant junk[] = {QVariantList{3, dropped}, QStringLiteral("junk"),
        QVariantList{QStringLiteral("Music/Inbox/dropped.wav"), outside}};
    for (const QVariant& value : junk) {
        ASSERT_TRUE(harness.preferences->setValue(QueuePreferences::kHeldWatchedFolderPathsKey, value));
        ASSERT_TRUE(restartAndRestore([&] { return !state().tracks().isEmpty(); }));
        EXPECT_EQ(queuedIDs(), (QStringList{kept}));
        EXPECT_FALSE(harness.preferences->contains(QueuePreferences::kHeldWatchedFolderPathsKey));
    }
}

// A batch the watcher handed over just before the end, which the main
// thread had not taken yet, is opened at the next start too.
TEST_F(WatchedFolderStateTest, WhatTheWatcherReportedJustBeforeTheEndIsOpenedAtTheNextStart)
{
    const QString music = folder(QStringLiteral("Music"));
    const QString kept = at(QStringLiteral("Music/kept.wav"));
    const QString late = at(QStringLiteral("Music/late.wav"));
    ASSERT_TRUE(test::writeSilentWav(kept, 1, 8000, 100));
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_TRUE(harness.folderWatcher && harness.folderWatcher->watchedFolderHandler);
    ASSERT_TRUE(test::writeSilentWav(late, 1, 8000, 100));
    // As from the watcher's thread, with no turn of the main thread after.
    harness.folderWatcher->watchedFolderHandler({{late, true, false}});
    state().prepareForTermination();
    QCoreApplication::processEvents();

    ASSERT_TRUE(restartAndRestore([&] { return isQueued(late); }));
    EXPECT_EQ(queuedIDs(), (QStringList{kept, late}));
    EXPECT_EQ(recordedPaths(), (QStringList{kept, late}));
}

// Events lost just before a quit (the kernel's queue overflowed): the watched
// folder owed a re-read that had not ended. It is read at the next start,
// and what is new to the library joins the queue then.
TEST_F(WatchedFolderStateTest, AReReadOwedAtTheEndIsMadeAtTheNextStart)
{
    const QString music = folder(QStringLiteral("Music"));
    const QString kept = at(QStringLiteral("Music/kept.wav"));
    ASSERT_TRUE(test::writeSilentWav(kept, 1, 8000, 100));
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    QStringList arrived;
    for (int i = 0; i < 40; ++i) {
        arrived.append(at(QStringLiteral("Music/Burst/%1.wav").arg(i, 2, 10, QLatin1Char('0'))));
        QDir().mkpath(QFileInfo(arrived.last()).path());
        ASSERT_TRUE(test::writeSilentWav(arrived.last(), 1, 8000, 100));
    }
    // A broad change names the watched folder; its open is under way, with
    // no turn of the main thread before the quit.
    state().watchedFolders().applyWatchedFolderChanges({{music, true, true}});
    state().prepareForTermination();
    QCoreApplication::processEvents();

    ASSERT_TRUE(restartAndRestore([&] { return state().tracks().size() == 41; })) << state().tracks().size();
    EXPECT_EQ(queuedIDs(), QStringList{kept} + arrived);
}

// ---- The end of the program while the watcher is behind ----

// A large copy into a watched folder and the end of the program soon after
// it: whatever the watcher had not read from the kernel yet, not handed
// over, not had applied and saved, or could not see at all (no watcher to be
// had), the next start has every file once, in the library and the queue,
// and the song the user took out of the queue, rewritten meanwhile, stays
// out.
struct BehindRow {
    const char* name;
    // The program's own watcher, or none running (a limit of the system
    // reached: the watcher says it may miss everything in the folder).
    bool watcherRuns;
    enum class End { quitDuringTheCopy, quitJustAfterIt, killedOnceItIsNoted } end;
};

class WatcherBehindAtTheEnd : public WatchedFolderStateTest, public ::testing::WithParamInterface<BehindRow> {};

TEST_P(WatcherBehindAtTheEnd, TheNextStartHasEveryFileOnce)
{
    const BehindRow& row = GetParam();
    if (row.watcherRuns) {
        harness.watchForReal = true;
        harness.restart();
    }
    const QString music = folder(QStringLiteral("Music"));
    const QString kept = at(QStringLiteral("Music/kept.wav"));
    const QString removed = at(QStringLiteral("Music/removed.wav"));
    ASSERT_TRUE(test::writeSilentWav(kept, 1, 8000, 100));
    ASSERT_TRUE(test::writeSilentWav(removed, 1, 8000, 100));
    // The folder copied into is there and known before: only the copy's
    // own folders are news.
    folder(QStringLiteral("Music/Inbox"));
    // The copy's source, outside the watched folder.
    QStringList copied;
    for (int album = 0; album < 10; ++album) {
        for (int song = 0; song < 100; ++song) {
            const QString name = QStringLiteral("%1/%2.wav").arg(album, 2, 10, QLatin1Char('0')).arg(song, 3, 10, QLatin1Char('0'));
            const QString source = at(QStringLiteral("Source/") + name);
            QDir().mkpath(QFileInfo(source).path());
            ASSERT_TRUE(test::writeSilentWav(source, 1, 8000, 100));
            copied.append(at(QStringLiteral("Music/Inbox/") + name));
        }
    }
    state().addWatchedFolder({QUrl::fromLocalFile(music)});
    settle();
    ASSERT_EQ(queuedIDs(), (QStringList{kept, removed}));
    state().removeTracks({1});
    // On disk before anything below.
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
    harness.library().flushPersistence();
    QStringList queued{kept};
    if (row.watcherRuns) {
        // Once a file dropped in is queued, the watcher watches the folder
        // (written again until then: the watch is set up on its thread).
        const QString probe = at(QStringLiteral("Music/probe.wav"));
        QElapsedTimer sinceWritten;
        ASSERT_TRUE(test::waitUntil([&] {
            if (isQueued(probe))
                return true;
            if (!sinceWritten.isValid() || sinceWritten.hasExpired(500)) {
                EXPECT_TRUE(test::writeSilentWav(probe, 1, 8000, 100));
                sinceWritten.start();
            }
            return false;
        }));
        settle();
        queued.append(probe);
    } else {
        ASSERT_TRUE(harness.folderWatcher->shortfallHandler);
        harness.folderWatcher->shortfallHandler({music});
    }
    const auto owesAReread = [&] {
        return harness.preferences->contains(QueuePreferences::kWatchedFoldersOwingARereadKey);
    };
    // The probe's own re-read owed is cleared once it is saved; a watcher
    // that is not running leaves its folder owed.
    ASSERT_TRUE(test::waitUntil([&] { return owesAReread() != row.watcherRuns; }));

    const QString copy = QStringLiteral("cp Music/kept.wav Music/removed.wav;"
                                        " for album in Source/*; do cp -r \"$album\" Music/Inbox/; %1 done");
    switch (row.end) {
    case BehindRow::End::quitDuringTheCopy: {
        // The copy goes on after the end; the quit comes once some of it is
        // there, seen or not.
        QProcess shell;
        shell.setWorkingDirectory(root);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), copy.arg(QStringLiteral("sleep 0.05;"))});
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(copied[150]); }));
        state().prepareForTermination();
        ASSERT_TRUE(shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0);
        break;
    }
    case BehindRow::End::quitJustAfterIt:
        // No turn of the main thread between the copy and the quit.
        run(copy.arg(QString()));
        state().prepareForTermination();
        break;
    case BehindRow::End::killedOnceItIsNoted:
        run(copy.arg(QString()));
        ASSERT_TRUE(test::waitUntil(owesAReread));
        break;
    }
    if (row.end == BehindRow::End::killedOnceItIsNoted) {
        harness.reopen([] {});
        state().scheduleRestoreSavedPlaybackState(false);
    } else {
        harness.restart();
        state().scheduleRestoreSavedPlaybackState(false);
    }
    const QStringList expected = queued + copied;
    ASSERT_TRUE(test::waitUntil([&] { return state().tracks().size() >= expected.size(); }, 60s))
        << state().tracks().size() << " of " << expected.size();
    settle();
    QStringList ids = queuedIDs();
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size()) << "a file queued twice";
    std::sort(ids.begin(), ids.end());
    QStringList sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(ids, sortedExpected);
    QStringList recorded = expected + QStringList{removed};
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recordedPaths(), recorded);
    // Read and saved: nothing is owed any more.
    EXPECT_TRUE(test::waitUntil([&] { return !owesAReread(); }));
}

INSTANTIATE_TEST_SUITE_P(Rows, WatcherBehindAtTheEnd,
    ::testing::Values(BehindRow{"QuitDuringTheCopy", true, BehindRow::End::quitDuringTheCopy},
        BehindRow{"QuitJustAfterTheCopy", true, BehindRow::End::quitJustAfterIt},
        BehindRow{"KilledWhileTheCopyIsApplied", true, BehindRow::End::killedOnceItIsNoted},
        BehindRow{"NoWatcherThenQuit", false, BehindRow::End::quitJustAfterIt},
        BehindRow{"NoWatcherThenKilled", false, BehindRow::End::killedOnceItIsNoted}),
    [](const ::testing::TestParamInfo<BehindRow>& info) { return std::string(info.param.name); });

// At a start, library records and saved-queue entries that name one of
// Vesk's own working files that is gone are dropped, and both are written
// again; a missing ordinary file and a working file still there stay.
TEST_F(WatchedFolderStateTest, AStartDropsDeadStagedEntriesAndKeepsEveryOther)
{
    const QString a = file(QStringLiteral("a.wav"));
    const QString b = file(QStringLiteral("b.wav"));
    const QString dead = at(QStringLiteral(".vesk-export-5d0e1a52-8c1e-4f0b-9a57-3e2b6c7d8e9f.wav"));
    const QString gone = at(QStringLiteral("gone.wav"));
    const QString left = file(QStringLiteral(".vesk-export-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.wav"));
    const QList<Track> queue{test::stateTestTrack(a), test::stateTestTrack(dead, false),
        test::stateTestTrack(gone, false), test::stateTestTrack(left), test::stateTestTrack(b)};
    QList<LibraryTrackSource> sources;
    for (const Track& track : queue)
        sources.append(libraryTrackSource(track));
    harness.library().noteTracks(sources, {});
    // The dead entry is the current one: the restore loads no track, so no
    // save follows from playback.
    state().replaceQueue(queue, 1);
    state().prepareForTermination();

    harness.restart();
    state().scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(test::waitUntil([&] { return !state().tracks().isEmpty(); }));

    const QStringList kept{a, gone, left, b};
    EXPECT_EQ(queuedIDs(), kept);
    QStringList sortedKept = kept;
    std::sort(sortedKept.begin(), sortedKept.end());
    EXPECT_EQ(recordedPaths(), sortedKept);

    // Written back while the program runs, not only at its quit.
    const auto savedQueue = [&] {
        const std::optional<QByteArray> data = harness.preferences->dataValue(QueuePreferences::kSavedPlaybackStateKey);
        const VeskResult<PersistedPlaybackState> saved = data ? PersistedPlaybackState::decode(*data)
                                                             : VeskResult<PersistedPlaybackState>(VeskError::decoding({}));
        return saved ? saved->trackPaths : QStringList();
    };
    EXPECT_TRUE(test::waitUntil([&] { return savedQueue() == kept; })) << savedQueue().join(u' ').toStdString();
    EXPECT_TRUE(test::waitUntil([&] {
        QFile library(harness.libraryPath());
        return library.open(QIODevice::ReadOnly) && !library.readAll().contains(".vesk-export-5d0e1a52")
            && library.size() > 0;
    }));
}

TEST_F(WatchedFolderStateTest, AddingFoldersKeepsExistingFoldersOnlyUpToTheLimit)
{
    const QString plain = file(QStringLiteral("plain.flac"));
    folder(QStringLiteral("m/B"));
    folder(QStringLiteral("m/a"));
    state().addWatchedFolder({QUrl::fromLocalFile(plain), QUrl::fromLocalFile(at(QStringLiteral("m/B"))),
        QUrl::fromLocalFile(at(QStringLiteral("m/a/"))), QUrl::fromLocalFile(at(QStringLiteral("missing")))});
    EXPECT_EQ(state().watchedFolderPaths(), (QStringList{at(QStringLiteral("m/a")), at(QStringLiteral("m/B"))}));

    QStringList many;
    for (int i = 0; i < 253; ++i)
        many.append(QStringLiteral("/watched/%1").arg(i));
    state().setWatchedFolderPaths(many + state().watchedFolderPaths());
    folder(QStringLiteral("c1"));
    folder(QStringLiteral("c2"));
    state().addWatchedFolder({QUrl::fromLocalFile(at(QStringLiteral("gone"))), QUrl::fromLocalFile(at(QStringLiteral("c1"))),
        QUrl::fromLocalFile(at(QStringLiteral("c2")))});
    EXPECT_EQ(state().watchedFolderPaths().size(), 256);
    EXPECT_TRUE(state().watchedFolderPaths().contains(at(QStringLiteral("c1"))));
    EXPECT_FALSE(state().watchedFolderPaths().contains(at(QStringLiteral("c2"))));
}

// ---- Relinking ----

struct RankCase {
    const char* name;
    const char* missing;
    QStringList files; // relative to the search folder, in creation order
    const char* expected; // relative, or "" for no match
};

class RelinkRanking : public ::testing::TestWithParam<RankCase> {};

TEST_P(RelinkRanking, PicksTheBestFileWhateverTheWalkOrder)
{
    const RankCase& c = GetParam();
    const QString base = test::makeScratchFolder(QStringLiteral("relink"));
    for (const QString& relative : c.files) {
        const QString path = base + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const MissingTrackRelinkRequest request =
        MissingTrackRelink::request(0, QUrl::fromLocalFile(QString::fromUtf8(c.missing)));
    const QList<RelinkedTrack> results = MissingTrackRelink::matchMissingTracks(base, {request}, {});
    if (QByteArray(c.expected).isEmpty()) {
        EXPECT_TRUE(results.isEmpty());
        return;
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().url.toLocalFile(), base + QLatin1Char('/') + QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, RelinkRanking,
    ::testing::Values(
        RankCase{"SameParentWins", "/Music/A/01 Song.mp3", {"B/01 song.MP3", "A/01 Song.mp3"}, "A/01 Song.mp3"},
        RankCase{"SameParentWinsEitherOrder", "/Music/A/01 Song.mp3", {"A/01 Song.mp3", "B/01 song.MP3"},
            "A/01 Song.mp3"},
        RankCase{"AncestorNameBeatsDepth", "/Music/Art/Album/x.flac", {"x.flac", "Album/deep/x.flac"},
            "Album/deep/x.flac"},
        RankCase{"EqualRanksByPath", "/Music/Y/Song.mp3", {"b/Song.mp3", "a/Song.mp3"}, "a/Song.mp3"},
        RankCase{"EqualRanksByPathAsTheLanguageReadsIt", "/Music/Y/Song.mp3", {"Rue/Song.mp3", "\u00C7a/Song.mp3"},
            "\u00C7a/Song.mp3"},
        RankCase{"FoldedNamesMatch", "/Music/Y/Café.mp3", {"z/CAFE.mp3"}, "z/CAFE.mp3"},
        RankCase{"HiddenAndUnsupportedAreSkipped", "/Music/Y/Song.mp3", {".hidden/Song.mp3", "z/Song.mp3.txt"}, ""}),
    [](const ::testing::TestParamInfo<RankCase>& info) { return std::string(info.param.name); });

TEST(MissingTrackRelink, ExcludedPathsSharedOldPathsAndOneFilePerTrack)
{
    const QString base = test::makeScratchFolder(QStringLiteral("relink"));
    QDir().mkpath(base + QStringLiteral("/n"));
    for (const char* name : {"/n/a.mp3", "/n/b.mp3"}) {
        QFile f(base + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto request = [](qsizetype index, const char* path) {
        return MissingTrackRelink::request(index, QUrl::fromLocalFile(QString::fromUtf8(path)));
    };
    // The same file queued twice shares the match; a different track of the
    // same name finds nothing left; an excluded file is never taken.
    const QList<RelinkedTrack> results = MissingTrackRelink::matchMissingTracks(base,
        {request(3, "/old/x/a.mp3"), request(1, "/old/x/a.mp3"), request(2, "/old/y/a.mp3"), request(0, "/old/b.mp3")},
        {base + QStringLiteral("/n/b.mp3")});
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].index, 1);
    EXPECT_EQ(results[1].index, 3);
    EXPECT_EQ(results[0].url, results[1].url);
    EXPECT_EQ(results[0].url.toLocalFile(), base + QStringLiteral("/n/a.mp3"));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(MissingTrackRelink::matchMissingTracks(base, {request(0, "/old/b.mp3")}, {}, stop.get_token()).isEmpty());
}

TEST_F(WatchedFolderStateTest, RelinkingFollowsFavouritesUpNextAndTheCurrentTrack)
{
    const QString oldA = at(QStringLiteral("old/A/a.flac"));
    const QString oldB = at(QStringLiteral("old/A/b.flac"));
    const QString oldCue = at(QStringLiteral("old/A/disc.flac"));
    const QString newA = file(QStringLiteral("new/A/a.flac"));
    const QString newB = file(QStringLiteral("new/A/b.flac"));
    const QString newDisc = file(QStringLiteral("new/A/disc.flac"));
    // A library record already at the only other match, played once, must
    // not be taken.
    const QString taken = file(QStringLiteral("new/A/taken.flac"));

    Track a = test::stateTestTrack(oldA, false);
    Track b = test::stateTestTrack(oldB, true); // goes missing once queued in Up Next
    Track cue = test::stateTestTrack(oldCue + QStringLiteral("#cue=2:61.5"), false);
    cue.url = QUrl::fromLocalFile(oldCue);
    cue.segmentStart = 61.5;
    Track t = test::stateTestTrack(at(QStringLiteral("old/A/taken.flac")), false);
    Track present = test::stateTestTrack(file(QStringLiteral("here.flac")));
    harness.library().noteTracks({libraryTrackSource(test::stateTestTrack(taken))}, {});
    harness.library().updateRecord(taken, QDateTime::currentDateTimeUtc());
    state().replaceQueue({a, b, cue, t, present}, 0);
    state().setFavoriteTrackIDs({oldA});
    state().addToUpNext(1);
    state().watchedFolders().applyWatchedFolderChanges({{oldB, false, false}});
    ASSERT_EQ(state().upNextTrackIDs(), (QStringList{oldB}));
    ASSERT_TRUE(test::waitUntil([&] {
        return harness.preferences->contains(QueuePreferences::kFavoriteTrackIDsKey);
    }));
    ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());

    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("new"))));
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Relinking 4 missing tracks..."));
    settle();
    const QList<Track> tracks = state().tracks();
    EXPECT_EQ(tracks[0].id, newA);
    EXPECT_TRUE(tracks[0].isAvailable);
    EXPECT_EQ(tracks[1].id, newB);
    EXPECT_EQ(tracks[2].id, newDisc + QStringLiteral("#cue=2:61.5"));
    EXPECT_TRUE(tracks[2].isAvailable);
    EXPECT_FALSE(tracks[3].isAvailable);
    EXPECT_EQ(state().favoriteTrackIDs(), (QSet<QString>{newA}));
    EXPECT_EQ(state().upNextTrackIDs(), (QStringList{newB}));
    EXPECT_EQ(state().currentIndex(), 0);
    EXPECT_FALSE(state().isPlaying());
    EXPECT_FALSE(state().isScanning());
    EXPECT_FALSE(state().editedTitles().pending().contains(newDisc + QStringLiteral("#cue=2:61.5")));
    EXPECT_TRUE(state().editedTitles().pending().contains(newA));

    // Killed once the library saved the relink, before the queue did: the
    // next start has the queue on the relinked files, no record made anew.
    harness.library().flushPersistence();
    harness.reopen([] {});
    state().scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(test::waitUntil([&] { return state().tracks().size() == 5; }));
    settle();
    EXPECT_EQ(state().tracks()[0].id, newA);
    EXPECT_TRUE(state().tracks()[0].isAvailable);
    EXPECT_EQ(state().tracks()[2].id, newDisc + QStringLiteral("#cue=2:61.5"));
    EXPECT_FALSE(harness.library().record(oldA));
    EXPECT_FALSE(harness.library().record(oldCue + QStringLiteral("#cue=2:61.5")));
    EXPECT_EQ(state().favoriteTrackIDs(), (QSet<QString>{newA}));
}

// A folder renamed while nothing watched it: its files were opened again at
// their new paths with blank records. The relink gives the missing tracks'
// records those paths, with their plays, rating, title and playlist place,
// and the blank records and their queue entries go; a file whose record the
// user has played meanwhile stays taken, and a relink that finds only such
// files says so rather than that nothing matched.
TEST_F(WatchedFolderStateTest, RelinkingTakesFilesWhoseRecordsHoldNothingOfTheUsers)
{
    const QString oldA = at(QStringLiteral("Music/Old/a.wav"));
    const QString oldB = at(QStringLiteral("Music/Old/b.wav"));
    const QString newA = at(QStringLiteral("Music/New/a.wav"));
    const QString newB = at(QStringLiteral("Music/New/b.wav"));
    folder(QStringLiteral("Music/Old"));
    ASSERT_TRUE(test::writeSilentWav(oldA, 1, 8000, 100));
    ASSERT_TRUE(test::writeSilentWav(oldB, 1, 8000, 100));
    const QList<Track> queue{test::stateTestTrack(oldA), test::stateTestTrack(oldB)};
    harness.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
    state().replaceQueue(queue, std::nullopt);
    harness.library().updateRecord(oldA, QDateTime::currentDateTimeUtc());
    harness.library().updateRecord(oldA, QDateTime::currentDateTimeUtc());
    LibraryTrackRecord edited = *harness.library().record(oldA);
    edited.title = QStringLiteral("Edited a");
    edited.rating = 4;
    state().applyEditedLibraryRecords({edited});
    const std::optional<SavedPlaylist> playlist = harness.library().addPlaylist(QStringLiteral("Mix"), std::nullopt,
        SavedPlaylistKind::manual, {oldA}, {}, true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(playlist);

    run(QStringLiteral("mv Music/Old Music/New"));
    state().watchedFolders().applyWatchedFolderChanges({{at(QStringLiteral("Music/Old")), false, true}});
    open({at(QStringLiteral("Music/New"))});
    ASSERT_EQ(queuedIDs(), (QStringList{oldA, oldB, newA, newB}));
    harness.library().updateRecord(newB, QDateTime::currentDateTimeUtc());
    // The records come back from disk at the next start as they were.
    state().prepareForTermination();
    ASSERT_TRUE(restartAndRestore([&] { return state().tracks().size() == 4; }));
    state().setErrorMessage(std::nullopt);

    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("Music"))));
    settle();
    EXPECT_EQ(state().errorMessage(), std::nullopt);
    EXPECT_EQ(queuedIDs(), (QStringList{newA, oldB, newB}));
    EXPECT_TRUE(state().tracks()[0].isAvailable);
    EXPECT_FALSE(state().tracks()[1].isAvailable);
    EXPECT_EQ(state().tracks()[0].title, QStringLiteral("Edited a"));
    EXPECT_EQ(recordedPaths(), (QStringList{newA, newB, oldB}));
    const std::optional<LibraryTrackRecord> record = harness.library().record(newA);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->playCount, 2);
    EXPECT_EQ(record->rating, 4);
    EXPECT_EQ(record->title, QStringLiteral("Edited a"));
    EXPECT_EQ(harness.library().playlists().first().trackIDs, (QList<QString>{newA}));

    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("Music"))));
    settle();
    EXPECT_EQ(state().errorMessage(), TrackRelinking::kRelinkUnsafeMessage);
    EXPECT_EQ(queuedIDs(), (QStringList{newA, oldB, newB}));
}

// The current track's album folder was renamed while Vesk was closed, or in
// the first moments of the start, while the restore read the saved state.
// The start shows the track missing, paused where it was left with its
// length, and a save then keeps that place; "Relink Missing Files…" makes it
// current at its new path, loaded there paused (also when it played at the
// quit), its record following, and the saved state follows it there.
TEST_F(WatchedFolderStateTest, ARelinkedCurrentTrackThatMovedWhileClosedComesBackWhereItWasLeft)
{
    constexpr double kPosition = 6.09;
    constexpr double kLength = 30;
    const struct {
        const char* what;
        bool wasPlaying;
        bool whileTheRestoreReads;
    } cases[] = {
        {"paused, moved while closed", false, false},
        {"playing at the quit, moved while closed", true, false},
        {"paused, moved while the restore reads", false, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A state of its own: nothing of the last round is still saving.
        harness.restart();
        const QString music = QStringLiteral("Music%1").arg(round++);
        const QString oldFolder = folder(music + QStringLiteral("/Album"));
        const QString newFolder = at(music + QStringLiteral("/Album (2019)"));
        QStringList before;
        QList<LibraryTrackSource> sources;
        for (const char* name : {"/a.wav", "/b.wav"}) {
            before.append(oldFolder + QLatin1String(name));
            ASSERT_TRUE(test::writeSilentWav(before.last(), 1, 8000, int(8000 * kLength)));
            sources.append(libraryTrackSource(test::stateTestTrack(before.last())));
        }
        const QString newB = newFolder + QStringLiteral("/b.wav");
        harness.library().noteTracks(sources, {});
        harness.library().updateRecord(before[1], QDateTime::currentDateTimeUtc());
        harness.library().flushPersistence();
        PersistedPlaybackState saved;
        saved.trackPaths = before;
        saved.currentIndex = 1;
        saved.currentTrackPath = before[1];
        saved.progress = kPosition;
        saved.duration = kLength;
        saved.wasPlaying = c.wasPlaying;
        saved.savedAt = 9e8;
        harness.preferences->setData(QueuePreferences::kSavedPlaybackStateKey, *saved.encodeWithinLimit());

        harness.restart();
        if (c.whileTheRestoreReads) {
            // The restore reads the title cache under its lock: held here,
            // the restore cannot get past its reading.
            std::lock_guard reading(TrackMetadataCacheStore::lock());
            state().scheduleRestoreSavedPlaybackState(false);
            ASSERT_TRUE(state().isRestorePending());
            ASSERT_TRUE(QDir().rename(oldFolder, newFolder));
        } else {
            ASSERT_TRUE(QDir().rename(oldFolder, newFolder));
            state().scheduleRestoreSavedPlaybackState(false);
        }
        ASSERT_TRUE(test::waitUntil([&] { return state().currentTrack().has_value(); }));
        settle();
        EXPECT_EQ(state().currentIndex(), 1);
        EXPECT_FALSE(state().currentTrack()->isAvailable);
        EXPECT_FALSE(state().isPlaying());
        EXPECT_EQ(state().progress(), kPosition) << "the missing track shows where it was left";
        EXPECT_EQ(state().duration(), kLength);
        ASSERT_TRUE(state().playbackStatePersistence().savePlaybackStateNow());
        std::optional<PersistedPlaybackState> kept = test::storedPlaybackState(*harness.preferences);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->currentTrackPath, before[1]);
        EXPECT_EQ(kept->progress, kPosition) << "a save before the relink keeps its place";
        EXPECT_EQ(kept->duration, kLength);

        state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(music)));
        settle();
        EXPECT_EQ(state().errorMessage(), std::nullopt);
        EXPECT_EQ(queuedIDs(), (QStringList{newFolder + QStringLiteral("/a.wav"), newB}));
        EXPECT_EQ(state().currentIndex(), 1);
        EXPECT_TRUE(state().currentTrack()->isAvailable);
        ASSERT_TRUE(test::waitUntil([&] {
            return harness.player().currentTrack() && harness.player().currentTrack()->id == newB
                && state().duration() == kLength;
        })) << "the relinked track is loaded at its new path";
        EXPECT_NEAR(state().progress(), kPosition, PlayerEngine::kSeekToleranceSeconds);
        EXPECT_FALSE(state().isPlaying());
        const std::optional<LibraryTrackRecord> record = harness.library().record(newB);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->playCount, 1);
        EXPECT_TRUE(test::waitUntil([&] {
            kept = test::storedPlaybackState(*harness.preferences);
            return kept && kept->currentTrackPath == newB;
        })) << "the saved state follows the relink";
        EXPECT_NEAR(kept->progress, kPosition, PlayerEngine::kSeekToleranceSeconds);
        EXPECT_EQ(kept->duration, kLength);
        EXPECT_FALSE(kept->wasPlaying);
        EXPECT_FALSE(state().isPlaying()) << "still paused once all is saved";
    }
}

TEST_F(WatchedFolderStateTest, ARelinkedCurrentTrackThatNeedsConversionIsConvertedNotHandedToTheEngine)
{
    const QString moved = file(QStringLiteral("new/x.dsf"));
    state().replaceQueue({test::stateTestTrack(at(QStringLiteral("old/x.dsf")), false)}, 0);
    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("new"))));
    settle();
    EXPECT_EQ(harness.services->count(QStringLiteral("prepare audio ") + moved), 1);
    EXPECT_FALSE(state().isPlaying());
}

TEST_F(WatchedFolderStateTest, RelinkRefusalsUseTheirSentences)
{
    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("nowhere"))));
    EXPECT_EQ(state().errorMessage(), TrackRelinking::kRelinkInvalidFolderMessage);
    folder(QStringLiteral("empty"));
    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("empty"))));
    EXPECT_EQ(state().errorMessage(), TrackRelinking::kRelinkNothingMissingMessage);
    state().replaceQueue({test::stateTestTrack(at(QStringLiteral("lost/x.flac")), false)}, std::nullopt);
    state().fileMoves().relinking().relinkMissingFiles(QUrl::fromLocalFile(at(QStringLiteral("empty"))));
    settle();
    EXPECT_EQ(state().errorMessage(), TrackRelinking::kRelinkNoMatchMessage);
    EXPECT_FALSE(state().isScanning());
}

} // namespace
} // namespace vesk
