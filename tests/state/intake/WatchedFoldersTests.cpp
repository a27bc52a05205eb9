// The watched folders over a plain queue: what a batch of changes marks and
// opens, and what adding folders keeps, without a whole application state.

#include "state/StateTestTracks.h"

#include "state/intake/WatchedFolders.h"
#include "state/queue/PlaybackQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vesk {
namespace {

// Stands in for the application state around the watched folders. Different kinds of announcement
// go into one list, so a test can compare their order as well as their number, while the questions
// about moved, held and reread files get empty answers and play no part in these tests.
class RecordingHost final : public WatchedFolders::Host {
public:
    QStringList calls;
    QStringList paths;
    // One entry per call of openURLs, not per URL, so the size shows whether a batch was opened in
    // one go. Entry i here belongs to entry i of origins.
    QList<QList<QUrl>> opened;
    QList<QueueIntake::OpenOrigin> origins;

    bool didPrepareForTermination() const override { return false; }
    void setErrorMessage(const std::optional<QString>&) override { calls.append(QStringLiteral("error")); }
    QStringList watchedFolderPaths() const override { return paths; }
    // What is stored here is what watchedFolderPaths gives back, so a test can seed the list, let
    // the folders change it and read the result.
    void setWatchedFolderPaths(const QStringList& value) override { paths = value; }
    void announceTracksChanged() override { calls.append(QStringLiteral("tracks")); }
    void tracksDidChange(bool content, bool availability) override
    {
        // A bool goes into the text as 0 or 1: content false with availability true is logged as
        // "did change 0 1".
        calls.append(QStringLiteral("did change %1 %2").arg(content).arg(availability));
    }
    void refreshUpcomingTrackPreparation() override { calls.append(QStringLiteral("upcoming")); }
    void schedulePlaybackStateSave(bool) override { calls.append(QStringLiteral("save")); }
    void openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin) override
    {
        opened.append(urls);
        origins.append(origin);
    }
    QSet<QString> followMoves(const QList<FileMoveStep>&, const QStringList&, bool) override { return {}; }
    void noteHeldMoves(const QList<FileMoveStep>&, const QStringList&) override {}
    void forgetFilesOutOfSight(const QSet<QString>&, const QSet<QString>&) override {}
    void filesWrittenAt(const QStringList&) override {}
    QList<QList<FileMoveStep>> movesLeftHeld() const override { return {}; }
    void joinHeldMovesToTheirChains() override {}
    QList<FileMoveStep> movesUnseenAtTheEnd() override { return {}; }
    void forgetVanishedFilesOnlyAWatcherNoted() override {}
    QStringList pathsLeftHeld() const override { return {}; }
    void storePathsLeftHeld(const QStringList&) override {}
    QStringList foldersOwingAReread() const override { return {}; }
    void storeFoldersOwingAReread(const QStringList&) override {}
    bool hasUnfinishedWatchedFolderOpens() const override { return false; }
    // Answers at once and with success, so whatever waits for the save goes on within the same
    // call.
    void saveQueueAndLibraryNow(std::function<void(bool)> done) override { done(true); }
    // The snapshots belong to the test. They are handed out as pointers, so a mark made through
    // one shows in the test's own object.
    QList<PreviewQueueSnapshot*> setAsideQueues() override { return setAside; }
    QList<PreviewQueueSnapshot*> setAside;
};

// Keeps only the folder lists it is told to watch. The change handler is dropped, so nothing on
// disk can start a batch and the tests hand theirs to applyWatchedFolderChanges themselves.
class ListWatcher final : public FolderWatcher {
public:
    QList<QStringList>* updates;
    explicit ListWatcher(QList<QStringList>* list)
        : updates(list)
    {
    }
    void startWatchingFolders(const QStringList&, ChangeHandler) override {}
    void updateWatchedFolders(const QStringList& paths) override { updates->append(paths); }
    void setWatchedFolderNoticeHandler(NoticeHandler) override {}
    void setWatchedFolderShortfallHandler(ShortfallHandler) override {}
    void stopWatchingFolders() override {}
    void handleWatchedFolderChanges(WatchedFolders&, const WatchedFolderPathChanges&) override {}
};

// Keeps the order of the URLs, which the tests compare. A URL that is not a local file would show
// up as an empty string.
QStringList paths(const QList<QUrl>& urls)
{
    QStringList result;
    for (const QUrl& url : urls)
        result.append(url.toLocalFile());
    return result;
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The folders take the host, the queue and, through the watcher, the address of updates, so they
// have to come last.
struct Fixture {
    RecordingHost host;
    QList<QStringList> updates;
    PlaybackQueue queue;
    WatchedFolders folders{host, std::make_unique<ListWatcher>(&updates), queue};
};

TEST(WatchedFolders, ABatchMarksWhatWentAndOpensWhatAppearedInNameOrder)
{
    Fixture f;
    Track stream = test::stateTestTrack(QStringLiteral("https://radio.example/m/d/live"));
    // Without its scheme and host this URL is /m/d/live, which lies below the folder /m/d that
    // goes in the batch. Comparing only the path part would wrongly mark the stream as missing.
    stream.url = QUrl(QStringLiteral("https://radio.example/m/d/live"));
    QList<Track> tracks = test::stateTestQueue({"a", "d/x", "d/sub/y", "dd/z"});
    tracks.append(stream);
    f.queue.setTracks(tracks);

    // The first flag of a change says whether the path is there now, the second whether it is a
    // folder. Only a folder that went takes the tracks below it along.
    f.folders.applyWatchedFolderChanges({
        {QStringLiteral("/m/a.flac"), false, false},
        {QStringLiteral("/m/d"), false, true},
        {QStringLiteral("/m/dd"), false, false}, // a file's path: nothing below it
        {QStringLiteral("/radio.example/m/d/live"), false, true},
        {QStringLiteral("/m/new/Track 10.flac"), true, false},
        {QStringLiteral("/m/new/track 2.flac"), true, false},
        {QStringLiteral("/m/new/../new/track 2.flac"), false, false}, // the same path again: ignored
    });

    QList<bool> available;
    for (const Track& track : f.queue.tracks())
        available.append(track.isAvailable);
    // The file a goes by its own path, d/x and d/sub/y go with the folder /m/d. The track dd/z
    // stays, because /m/d is no parent of /m/dd and /m/dd itself was reported as a file.
    EXPECT_EQ(available, (QList<bool>{false, false, false, true, true}));
    // Three tracks were marked, yet each announcement comes once for the whole batch.
    EXPECT_EQ(f.host.calls, (QStringList{QStringLiteral("tracks"), QStringLiteral("did change 0 1"),
                                QStringLiteral("upcoming"), QStringLiteral("save")}));
    ASSERT_EQ(f.host.opened.size(), 1);
    // Name order ignores case and reads digits as numbers, so 2 comes before 10. A plain
    // comparison of characters would put "Track 10" first, both for its capital T and for its 1.
    EXPECT_EQ(paths(f.host.opened[0]),
        (QStringList{QStringLiteral("/m/new/track 2.flac"), QStringLiteral("/m/new/Track 10.flac")}));
    EXPECT_EQ(f.host.origins, QList<QueueIntake::OpenOrigin>{QueueIntake::OpenOrigin::watchedFolder});
}

// Batches held while a mover works are applied one after another once it is
// done: each marks what it took away, whatever the batches before changed in
// the queue, and what appeared in any of them is opened once, in name order.
TEST(WatchedFolders, BatchesHeldTogetherMarkWhatEachTookAndOpenWhatAppearedOnce)
{
    Fixture f;
    f.queue.setTracks(test::stateTestQueue({"a", "d/x", "d/sub/y", "dd/z", "e/w", "f"}));
    {
        // The hold lasts as long as this variable, so it needs a name: an unnamed one would end
        // with the statement and the batches below would not be held together.
        const WatchedFolders::ChangeHold hold = f.folders.changeHolder()();
        f.folders.applyWatchedFolderChanges(
            {{QStringLiteral("/m/a.flac"), false, false}, {QStringLiteral("/m/new/b.flac"), true, false}});
        // The file b.flac is reported by the first batch as well, yet it may be opened only once.
        f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/d"), false, true},
            {QStringLiteral("/m/new/Track 10.flac"), true, false}, {QStringLiteral("/m/new/b.flac"), true, false}});
        // The slash at the end must not keep e/w from being found below the folder.
        f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/e/"), false, true}});
        f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/new/c.flac"), true, false}});
        EXPECT_TRUE(f.host.opened.isEmpty());
        EXPECT_TRUE(f.queue.tracks()[0].isAvailable);
    }
    // The held batches need not be applied by the time the block ends, so the test waits for the
    // open before it looks at the marks.
    ASSERT_TRUE(test::waitUntil([&] { return !f.host.opened.isEmpty(); }));

    QList<bool> available;
    for (const Track& track : f.queue.tracks())
        available.append(track.isAvailable);
    EXPECT_EQ(available, (QList<bool>{false, false, false, true, false, true}));
    ASSERT_EQ(f.host.opened.size(), 1);
    EXPECT_EQ(paths(f.host.opened[0]), (QStringList{QStringLiteral("/m/new/b.flac"), QStringLiteral("/m/new/c.flac"),
                                           QStringLiteral("/m/new/Track 10.flac")}));

    // Folders a mover made, one inside the other, are read from the top one.
    f.host.opened.clear();
    {
        const WatchedFolders::ChangeHold hold = f.folders.changeHolder()();
        // The inner folder is reported first, in an earlier batch than the one around it, so the
        // top one can be picked only after all held batches are joined.
        f.folders.applyWatchedFolderChanges(
            {{QStringLiteral("/m/top/sub"), true, true}, {QStringLiteral("/m/top b/c.flac"), true, false}});
        // "/m/top b" and "/m/top.flac" begin like "/m/top" but are not below it. In plain order
        // they even sort between "/m/top" and "/m/top/sub", as a space and a dot come before a
        // slash.
        f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/top"), true, true},
            {QStringLiteral("/m/top/sub/deep/a.flac"), true, false}, {QStringLiteral("/m/top.flac"), true, false}});
    }
    ASSERT_TRUE(test::waitUntil([&] { return !f.host.opened.isEmpty(); }));
    ASSERT_EQ(f.host.opened.size(), 1);
    QStringList opened = paths(f.host.opened[0]);
    // Only the set of paths matters here, so it is sorted before it is compared.
    opened.sort();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/m/top"), QStringLiteral("/m/top b/c.flac"),
                          QStringLiteral("/m/top.flac")}));
}

// A station or a preview holds the queue aside: a file that goes is marked
// there too, so the queue that comes back shows it missing.
TEST(WatchedFolders, WhatWentIsMarkedInTheQueueASessionHoldsAside)
{
    Fixture f;
    PreviewQueueSnapshot held{test::stateTestQueue({"a", "d/x", "b"}), {}, 1, 4, 30, true};
    f.host.setAside = {&held};
    // The live queue holds none of the files that go, so a mark in the snapshot can only come from
    // the host's list of queues set aside.
    f.queue.setTracks({test::stateTestTrack(QStringLiteral("/m/preview.flac"))});

    f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/a.flac"), false, false}, {QStringLiteral("/m/d"), false, true}});

    QList<bool> available;
    // Looping over a Qt list that is not const may detach it, which as_const avoids.
    for (const Track& track : std::as_const(held.tracks))
        available.append(track.isAvailable);
    EXPECT_EQ(available, (QList<bool>{false, false, true}));
    // The current track d/x is itself one of those that went. It is only marked, not removed, so
    // the index still points at it.
    EXPECT_EQ(held.currentIndex, 1);
    EXPECT_TRUE(f.queue.tracks()[0].isAvailable);
}

// An announcement needs a real change. An empty batch has none, b.flac is already marked as
// missing before it goes, and no queued track lies below /elsewhere.
TEST(WatchedFolders, ABatchThatTouchesNoQueuedTrackAnnouncesNothing)
{
    Fixture f;
    f.queue.setTracks({test::stateTestTrack(QStringLiteral("/m/a.flac")),
        test::stateTestTrack(QStringLiteral("/m/b.flac"), false)});
    f.folders.applyWatchedFolderChanges({});
    f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/b.flac"), false, false},
        {QStringLiteral("/elsewhere"), false, true}});
    EXPECT_TRUE(f.host.calls.isEmpty());
    EXPECT_TRUE(f.host.opened.isEmpty());
}

// What appeared is opened only where the folder's own scan would find it:
// nothing hidden below the watched folder (a user's hidden file or folder,
// a tag write's staged copy), whatever lies above it.
TEST(WatchedFolders, WhatAppearsIsOpenedOnlyWhereTheFolderScanWouldFindIt)
{
    const struct {
        const char* path;
        bool opened;
    } cases[] = {
        {"/m/a.wav", true},
        {"/m/sub/b.wav", true},
        {"/m", true}, // the folder itself, after lost events: scanned whole
        {"/m/.vesk-export-0b6c5d7e-2f1a-4c3b-9d8e-7f6a5b4c3d2e.wav", false},
        {"/m/sub/.vesk-0b6c5d7e-2f1a-4c3b-9d8e-7f6a5b4c3d2e-b.wav", false},
        {"/m/.mine.wav", false},
        {"/m/.private", false},
        {"/m/.private/c.wav", false},
        {"/m/sub/.private/deep/d.wav", false},
        {"/home/u/.music/e.wav", true},  // hidden above the watched folder
        {"/home/u/.music/.f.wav", false},
        {"/m/.inner/g.wav", true},       // /m/.inner is watched in its own right
        {"/m/.inner/.h.wav", false},
        {"/elsewhere/i.wav", true},      // below no watched folder: all of it
        {"/elsewhere/.x/j.wav", false},
    };
    Fixture f;
    // The folder /m stands before /m/.inner on purpose. Judged from /m, the file /m/.inner/g.wav
    // is hidden; judged from the nearest watched folder it is not, and that is the one that
    // counts.
    f.host.paths = {QStringLiteral("/home/u/.music"), QStringLiteral("/m"), QStringLiteral("/m/.inner")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The fixture is shared by all rows, so the opens of the row before have to go or the
        // count below would add up.
        f.host.opened.clear();
        f.folders.applyWatchedFolderChanges({{QString::fromUtf8(c.path), true, false}});
        EXPECT_EQ(f.host.opened.size(), c.opened ? 1 : 0);
    }

    // A hidden file that goes is still looked for in the queue: the user may
    // have opened it by hand.
    f.queue.setTracks({test::stateTestTrack(QStringLiteral("/m/.mine.wav"))});
    f.folders.applyWatchedFolderChanges({{QStringLiteral("/m/.mine.wav"), false, false}});
    EXPECT_FALSE(f.queue.tracks()[0].isAvailable);
}

TEST(WatchedFolders, AddingKeepsExistingNewFoldersSortedAndOpensOnlyThose)
{
    Fixture f;
    const QString root = test::makeScratchFolder(QStringLiteral("watched"));
    for (const char* name : {"B", "a", "c"})
        QDir(root).mkpath(QLatin1String(name));
    QFile file(root + QStringLiteral("/song.flac"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.host.paths = {root + QStringLiteral("/c")};

    const auto url = [&](const char* name) { return QUrl::fromLocalFile(root + QLatin1Char('/') + QLatin1String(name)); };
    // Of the six only B and a are new folders: song.flac is a file, gone does not exist, c is
    // already watched and the second B repeats the first.
    f.folders.addWatchedFolder({url("B"), url("song.flac"), url("gone"), url("c"), url("a"), url("B")});

    // Case is ignored in the sorting; by plain character order B would come before a.
    const QStringList expected{root + QStringLiteral("/a"), root + QStringLiteral("/B"), root + QStringLiteral("/c")};
    EXPECT_EQ(f.host.paths, expected);
    // The watcher hears once, with the whole list including c, rather than once for each folder
    // added.
    EXPECT_EQ(f.updates, QList<QStringList>{expected});
    ASSERT_EQ(f.host.opened.size(), 1);
    // The open keeps the order of the request, B before a, unlike the stored list. The folder c is
    // left out, as it was watched before.
    EXPECT_EQ(paths(f.host.opened[0]), (QStringList{root + QStringLiteral("/B"), root + QStringLiteral("/a")}));
    EXPECT_EQ(f.host.origins, QList<QueueIntake::OpenOrigin>{QueueIntake::OpenOrigin::request});

    f.folders.clearWatchedFolders();
    EXPECT_TRUE(f.host.paths.isEmpty());
    // The watcher has to be told of the empty list too, or it would go on watching the folders
    // that were cleared.
    EXPECT_EQ(f.updates.last(), QStringList{});
}

} // namespace
} // namespace vesk
