/*
 * Drives the queue intake with open requests and checks the queue, the current index, the status
 * text and the error message that come out of it. The first tests call the URL filter and the
 * waiting list directly; the later ones create files in a scratch folder, start an open and pump
 * the event loop with settle(), because scan results are handed to the main thread. Texts that
 * exist only while work is pending are therefore checked between the open and settle(). Where a
 * test plays another operation, it raises the scanning flag or starts a slot by hand and has to
 * end it by hand too, since opens wait behind it.
 */
#include "state/AppStateTestSupport.h"
#include "state/QueueScanTestSupport.h"

#include "state/intake/LibrarySelectionTracks.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/WaitingOpenList.h"

#include "library/MusicLibraryStore.h"
#include "playlistformats/VeskCueSheetParser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Dots in a path survive this conversion: an input such as /x/../c.mp3 reaches the code under test
// unresolved, and an expected list has to be written in its standardized form.
QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// gtest builds a new fixture object for each test, so no test sees the queue another one left. The
// inherited file() creates a file and returns its path, while at() gives a path and creates
// nothing, which is how tests name files that are absent.
class IntakeTest : public QueueScanTest {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    // Goes to the intake itself so that a test can choose the origin. With the defaults an open
    // adds to the queue, does not ask to play and counts as a user's request.
    void open(const QStringList& paths, bool replacing = false, bool play = false,
        QueueIntake::OpenOrigin origin = QueueIntake::OpenOrigin::request)
    {
        state().queueIntake().openURLs(fileURLs(paths), replacing, play, origin);
    }
    // Lets the background scan and the main thread run until no open is
    // left (the deadline only keeps a broken build from hanging the run).
    void settle()
    {
        const QDeadlineTimer deadline(60'000);
        // A slot can be running while the scanning flag is down: a library selection first runs
        // its preflight and opens only afterwards. Looking at the flag alone would end the wait
        // between the two steps.
        while ((state().isScanning() || state().operations().open.isRunning()
                   || state().operations().librarySelectionPreflight.isRunning())
            && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass delivers what was still posted to the main thread when the last condition
        // fell, so that the assertions see its effect.
        QCoreApplication::processEvents();
    }
    // For a whole file the track's id is its path, so the result can be compared with what file()
    // returned. A CUE segment's id is the path with a "#cue=" suffix.
    QStringList queueIDs() const
    {
        QStringList ids;
        for (const Track& track : harness.state->tracks())
            ids.append(track.id);
        return ids;
    }
    // Creates t0.flac up to t(count - 1).flac and returns the paths in that numeric order,
    // whatever order a scan of the folder gives.
    QStringList files(const QString& folderName, int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(file(QStringLiteral("%1/t%2.flac").arg(folderName).arg(i)));
        return paths;
    }
};

} // namespace

TEST(OpenRequestURLs, StandardizesKeepsSafeLocalFilesAndDropsRepeatsWithinTheLimit)
{
    // Of these seven, /Music/a/../b.mp3 becomes /Music/b.mp3 and so makes the third entry a
    // repeat; the https URL, the file URL with a server name and the relative path are dropped;
    // /Music/./c.mp3 loses its dot. With a limit of 3 only b.mp3, the https URL and the repeat are
    // looked at, which leaves one URL.
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/Music/a/../b.mp3")),
        QUrl(QStringLiteral("https://example.com/a.mp3")), QUrl::fromLocalFile(QStringLiteral("/Music/b.mp3")),
        QUrl(QStringLiteral("file://server/share/c.mp3")), QUrl::fromLocalFile(QStringLiteral("relative.mp3")),
        QUrl::fromLocalFile(QStringLiteral("/Music/./c.mp3")), QUrl::fromLocalFile(QStringLiteral("/Music/d.mp3"))};

    EXPECT_EQ(uniqueStandardizedFileURLs(urls, 100),
        fileURLs({QStringLiteral("/Music/b.mp3"), QStringLiteral("/Music/c.mp3"), QStringLiteral("/Music/d.mp3")}));
    // The limit counts the URLs looked at, not the ones kept.
    EXPECT_EQ(uniqueStandardizedFileURLs(urls, 3), fileURLs({QStringLiteral("/Music/b.mp3")}));
}

TEST(WaitingOpenList, KeepsOrderAndFlagsAndAReplacingRequestDiscardsWhatWaitedBefore)
{
    WaitingOpenList list;
    list.add(fileURLs({QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3")}), false, true);
    // /b.mp3 waits already and /x/../c.mp3 is standardized, so four paths make three entries. This
    // request does not ask to play, yet the flag set by the first one stays: joining requests can
    // raise a flag but not lower it.
    list.add(fileURLs({QStringLiteral("/b.mp3"), QStringLiteral("/x/../c.mp3")}), false, false);
    EXPECT_EQ(list.urls(), fileURLs({QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3"), QStringLiteral("/c.mp3")}));
    EXPECT_TRUE(list.playFirstTrack());
    EXPECT_FALSE(list.replacesQueue());

    // A replacing request starts the list afresh, flags included: the wish to play from the first
    // add goes with its files. The add that follows joins the new list and leaves the replace flag
    // up.
    list.add(fileURLs({QStringLiteral("/d.mp3")}), true, false);
    list.add(fileURLs({QStringLiteral("/e.mp3")}), false, false);
    const std::optional<WaitingOpenList::Release> release = list.take();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->urls, fileURLs({QStringLiteral("/d.mp3"), QStringLiteral("/e.mp3")}));
    EXPECT_TRUE(release->replacingQueue);
    EXPECT_FALSE(release->playFirstTrack);
    // take() hands over the entries and resets the list. From an empty list it returns no release
    // at all, not a release without URLs, so a caller has to test the result before using it.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.take());
}

// Past its bound the list drops what was asked for, but never what a
// watched folder told of: an audio file waits as its folder, once for all
// its files, anything else as itself.
TEST(WaitingOpenList, PastItsBoundWhatWatchedFoldersToldOfWaitsAsItsFolder)
{
    WaitingOpenList list;
    QStringList full;
    // Exactly kMaxEntries distinct files fill the list to its bound, so whatever is added next is
    // past it.
    for (qsizetype n = 0; n < WaitingOpenList::kMaxEntries; ++n)
        full.append(QStringLiteral("/w/full/%1.mp3").arg(n));
    list.add(fileURLs(full), false, false, true);
    list.add(fileURLs({QStringLiteral("/asked.mp3")}), false, false);
    // a.mp3 waits as /w/x and c.flac as /w/y; b.mp3 finds /w/x there already; /w/z and the sheet
    // are not audio files and wait as themselves; /w/full/1.mp3 is listed from before and adds
    // nothing. That makes four entries past the bound, in the order in which they were told of.
    list.add(fileURLs({QStringLiteral("/w/x/a.mp3"), QStringLiteral("/w/y/c.flac"), QStringLiteral("/w/x/b.mp3"),
                 QStringLiteral("/w/z"), QStringLiteral("/w/sheet.cue"), QStringLiteral("/w/full/1.mp3")}),
        false, false, true);
    const std::optional<WaitingOpenList::Release> release = list.take();
    ASSERT_TRUE(release);
    // The one path that was asked for, /asked.mp3, came when the list was full and was dropped.
    EXPECT_TRUE(release->urls.isEmpty());
    ASSERT_EQ(release->watchedFolderURLs.size(), WaitingOpenList::kMaxEntries + 4);
    EXPECT_EQ(release->watchedFolderURLs.mid(WaitingOpenList::kMaxEntries),
        fileURLs({QStringLiteral("/w/x"), QStringLiteral("/w/y"), QStringLiteral("/w/z"), QStringLiteral("/w/sheet.cue")}));
}

// What only watched folders told of is released apart from what was asked
// for, to be opened as theirs; a path both named is the user's.
TEST(WaitingOpenList, KeepsWhatOnlyWatchedFoldersToldOfApart)
{
    WaitingOpenList list;
    list.add(fileURLs({QStringLiteral("/w/a.mp3"), QStringLiteral("/w/b.mp3")}), false, false, true);
    list.add(fileURLs({QStringLiteral("/w/b.mp3"), QStringLiteral("/c.mp3")}), false, true);
    list.add(fileURLs({QStringLiteral("/c.mp3"), QStringLiteral("/w/d.mp3")}), false, false, true);
    // The three adds name six paths, four of them distinct. /w/b.mp3 was told of first and asked
    // for later, /c.mp3 the other way round, and both count as asked for: the order of the two
    // does not matter.
    EXPECT_EQ(list.size(), 4);
    std::optional<WaitingOpenList::Release> release = list.take();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->urls, fileURLs({QStringLiteral("/w/b.mp3"), QStringLiteral("/c.mp3")}));
    EXPECT_EQ(release->watchedFolderURLs, fileURLs({QStringLiteral("/w/a.mp3"), QStringLiteral("/w/d.mp3")}));
    EXPECT_TRUE(release->playFirstTrack);
    EXPECT_FALSE(release->replacingQueue);
    EXPECT_TRUE(list.isEmpty());

    // A replacing request discards what watched folders told of before it.
    list.add(fileURLs({QStringLiteral("/w/e.mp3")}), false, false, true);
    list.add(fileURLs({QStringLiteral("/f.mp3")}), true, false);
    // Told of after the replacing request, this file is kept, and it still goes into the watched
    // folders' own list rather than joining /f.mp3.
    list.add(fileURLs({QStringLiteral("/w/g.mp3")}), false, false, true);
    release = list.take();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->urls, fileURLs({QStringLiteral("/f.mp3")}));
    EXPECT_EQ(release->watchedFolderURLs, fileURLs({QStringLiteral("/w/g.mp3")}));
    EXPECT_TRUE(release->replacingQueue);
}

TEST_F(IntakeTest, FilesFoldersAndPlaylistsFillTheQueueInRequestOrderAndTheFirstNewTrackPlays)
{
    state().replaceQueue(harness.makeQueue(QStringLiteral("old")), std::nullopt);
    const QString a = file(QStringLiteral("music/a.mp3"));
    const QString b = file(QStringLiteral("music/b.flac"));
    const QString inFolder = file(QStringLiteral("music/sub/x.ogg"));
    // Both lie inside the folder that is opened and must stay out of the queue: a hidden file, and
    // one that is not audio.
    file(QStringLiteral("music/sub/.hidden.mp3"));
    file(QStringLiteral("music/sub/notes.txt"));
    const QString c = file(QStringLiteral("c.flac"));
    // The entries are relative to the playlist's own folder. b stands before a, so that the
    // playlist's order can be told from name order.
    const QString list = file(QStringLiteral("list.m3u"), "music/b.flac\nmusic/a.mp3\n");

    open({list, at(QStringLiteral("music/sub")), c}, false, true);
    // The text counts the three URLs of the request, not the four tracks they lead to, and it has
    // to be read before settle() because the end of the scan clears it.
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Opening 3 items\u2026"));
    EXPECT_TRUE(state().isScanning());
    settle();

    // The seeded track keeps index 0, so the new ones start at 1, which is also the index that
    // must play. The playlist gives b and a, then the folder gives x.ogg, and c.flac comes last,
    // as requested.
    EXPECT_EQ(queueIDs().mid(1), (QStringList{b, a, inFolder, c}));
    EXPECT_EQ(state().queue().pathSnapshot(), queueIDs());
    EXPECT_EQ(state().currentIndex(), 1);
    EXPECT_FALSE(state().isScanning());
    EXPECT_EQ(state().scanStatus(), QString());
    // Counts what this open added: four tracks, without the one that was seeded.
    EXPECT_EQ(state().queueIntake().intakeGate().openAppliedTrackCount, 4);
}

TEST_F(IntakeTest, OpensThatFindNothingNewReportItAndLeaveTheQueue)
{
    state().replaceQueue(harness.makeQueue(QStringLiteral("a b")), std::nullopt);
    const QStringList before = queueIDs();

    open({folder(QStringLiteral("empty"))});
    settle();
    EXPECT_EQ(state().errorMessage(), QueueIntake::kNoCompatibleAudioMessage);
    EXPECT_EQ(queueIDs(), before);

    // Everything already queued: the first of them in queue order plays.
    open({before[1], before[0]}, false, true);
    settle();
    EXPECT_EQ(queueIDs(), before);
    // The request named the second track first, so index 0 shows that the queue's order decides
    // which track plays, not the request's.
    EXPECT_EQ(state().currentIndex(), 0);
    EXPECT_EQ(state().scanStatus(), QueueIntake::kAlreadyQueuedMessage);

    // Nothing usable: only the error, though a pending CUE build is cancelled.
    state().operations().cueQueueBuild.start();
    state().openURLs({QUrl(QStringLiteral("https://example.com/a.mp3"))}, true, true);
    // Checked without settle(): with no usable URL the request is refused inside the call and no
    // scan starts. It asked to replace the queue, yet the queue stays as it was.
    EXPECT_EQ(state().errorMessage(), QueueIntake::kNoValidPathMessage);
    EXPECT_FALSE(state().operations().cueQueueBuild.isRunning());
    EXPECT_FALSE(state().isScanning());
    EXPECT_EQ(queueIDs(), before);
}

TEST_F(IntakeTest, OpensDuringAScanWaitAndStartAsOneOpenAfterIt)
{
    const QStringList first = files(QStringLiteral("first"), 3);
    const QStringList second = files(QStringLiteral("second"), 2);
    const QString third = file(QStringLiteral("third.flac"));

    // Not waited for, so this open holds the scanning flag while the next two arrive.
    open({at(QStringLiteral("first"))});
    open(second, false, true);
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Scanning\u2026 queued 2 more item(s)\u2026"));
    // second[0] is waiting already, so two more paths raise the count from 2 to 3 only.
    open({second[0], third});
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Scanning\u2026 queued 3 more item(s)\u2026"));
    settle();

    const QStringList ids = queueIDs();
    ASSERT_EQ(ids.size(), 6);
    // Compared as sets, because the point here is that the first open's three tracks come before
    // those that waited, not their order among themselves.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.begin() + 3), QSet<QString>(first.begin(), first.end()));
    EXPECT_EQ(ids.mid(3), (QStringList{second[0], second[1], third}));
    // The queue was empty: the first open played; a waiting open asked to play.
    EXPECT_EQ(state().currentIndex(), 3);
    // What waited was taken out of the list when its open started; entries left here would be
    // opened again at the next release.
    EXPECT_TRUE(state().queueIntake().intakeGate().afterScan.isEmpty());
}

TEST_F(IntakeTest, ANewerReplacingOpenCancelsTheRunningOneAndDropsWhatWaited)
{
    state().replaceQueue(harness.makeQueue(QStringLiteral("old")), std::nullopt);
    files(QStringLiteral("big"), 3200);
    const QString waiting = file(QStringLiteral("waiting.flac"));
    const QString replacement = file(QStringLiteral("new.flac"));

    // The three opens follow one another without a pass of the event loop, so the scan of 3200
    // files is still in progress when the replacing request arrives.
    open({at(QStringLiteral("big"))});
    open({waiting});
    open({replacement}, true, false);
    // The replacing open starts at once, which is why the text says opening and gives no queued
    // count. For a single item it names no number.
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Opening\u2026"));
    settle();

    EXPECT_EQ(queueIDs(), (QStringList{replacement}));
    // The new queue gets its first track as the current one although the request did not ask to
    // play.
    EXPECT_EQ(state().currentIndex(), 0);
    EXPECT_FALSE(state().isScanning());
}

TEST_F(IntakeTest, OpensDuringTheRestoreWaitAndKeepTheirReplaceFlag)
{
    state().replaceQueue(harness.makeQueue(QStringLiteral("old")), std::nullopt);
    const QStringList early = files(QStringLiteral("early"), 3);
    const QStringList replacing = files(QStringLiteral("replacing"), 2);
    const QString later = file(QStringLiteral("later.flac"));

    // Raised by hand to stand for a restore in progress. Opens now go to the waiting list and do
    // not raise the scanning flag.
    state().playbackStateRestore().setRestoringSavedPlaybackState(true);
    open(early, false, true);
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Restoring playlist\u2026 queued 3 item(s)\u2026"));
    open(replacing, true, false);
    open({later});
    // Three again, but not the same three: the replacing request discarded the early files, and
    // its own two and later.flac make up the count.
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Restoring playlist\u2026 queued 3 item(s)\u2026"));
    EXPECT_FALSE(state().isScanning());

    // The flag goes down before the release, because opens wait for as long as it is up.
    state().playbackStateRestore().setRestoringSavedPlaybackState(false);
    state().queueIntake().releaseOpensWaitingForRestore();
    settle();

    // The last request only adds, but the replace flag of the one before it survives the merge, so
    // the seeded track is gone. The early files were discarded while they waited.
    EXPECT_EQ(queueIDs(), (QStringList{replacing[0], replacing[1], later}));
    EXPECT_EQ(state().currentIndex(), 0);
}

TEST_F(IntakeTest, OpensWaitingBehindAnotherQueueOperationStartWhenItEndsHoweverItEnds)
{
    const QString track = file(QStringLiteral("a.flac"));
    // An import (or a preview's scan) holds the scanning flag; it ends by
    // failing here, and the open that waited still starts.
    state().queueIntake().setScanning(true, QStringLiteral("Importing\u2026"));
    open({track}, false, true);
    EXPECT_EQ(state().scanStatus(), QStringLiteral("Scanning\u2026 queued 1 more item(s)\u2026"));
    // Ending the operation also starts what waited behind the scanning flag; no separate release
    // is called here, in contrast to the slots in the next test.
    state().queueIntake().finishScanningOperation();
    settle();
    EXPECT_EQ(queueIDs(), (QStringList{track}));
}

TEST_F(IntakeTest, AWatchedFolderEventWaitsBehindALibrarySelectionOrCueQueueBuild)
{
    int round = 0;
    for (VeskOperationSlot* slot : {&state().operations().cueQueueBuild,
             &state().operations().librarySelectionPreflight}) {
        // A file new to the library each time: a watched folder adds no
        // file the library knows.
        const QString folder = QStringLiteral("watched%1").arg(++round);
        const QString track = file(folder + QStringLiteral("/a.flac"));
        // Removes the track of the round before, so that the list checked at the end holds this
        // round's track alone.
        state().clearPlaylist();
        slot->start();
        open({at(folder)}, false, false, QueueIntake::OpenOrigin::watchedFolder);
        // The event must leave the running slot alone, whereas a user's replacing request cancels
        // a CUE build. It waits as one entry and does not raise the scanning flag.
        EXPECT_TRUE(slot->isRunning());
        EXPECT_FALSE(state().isScanning());
        EXPECT_EQ(state().queueIntake().intakeGate().afterScan.size(), 1);

        // The slot was started by hand, so no real operation ends here that would release the
        // waiting open. The test cancels the slot and then releases the open itself, in this order
        // because the running slot is what holds it back.
        slot->cancel();
        state().queueIntake().releaseOpensWaitingForScan();
        settle();
        EXPECT_EQ(queueIDs(), (QStringList{track}));
    }
}

TEST_F(IntakeTest, QuittingWhileTheScanWaitsForTheMainThreadDoesNotDeadlock)
{
    files(QStringLiteral("big"), 3200);
    open({at(QStringLiteral("big"))});
    // Give the scan time to reach its first hand-off; the main thread does
    // not take it and waits for the task instead, as at quit.
    QThread::msleep(200);
    state().prepareForTermination();
    // A task still blocked on its hand-off to the main thread would not leave the pool, and
    // waitForDone() would return false after its minute.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    // Delivers what the scan had posted before it stopped. None of it may add tracks once
    // termination has begun.
    QCoreApplication::processEvents();
    EXPECT_TRUE(queueIDs().isEmpty());
}

TEST_F(IntakeTest, QueuedTracksGetLibraryRecordsAndFollowTitlesEditedThere)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString b = file(QStringLiteral("b.flac"));
    open({a, b});
    settle();
    // Replaces the queue with a alone. The record of b has to stay in the library although its
    // track has left the queue.
    open({a}, true);
    settle();
    ASSERT_TRUE(harness.library().record(a));
    ASSERT_TRUE(harness.library().record(b));
    // Queues the same file twice, so that the loop below shows the edit reaching both entries and
    // not just the first one found.
    state().replaceQueue(state().tracks() + state().tracks(), 0);

    LibraryTrackRecord edited = *harness.library().record(a);
    // The outer spaces go and the inner run shrinks to one, which gives "New Name [Live]". The
    // artwork search term drops the bracketed part as well and becomes "New Name".
    edited.title = QStringLiteral("  New   Name [Live] ");
    state().applyEditedLibraryRecords({edited});
    for (const Track& track : state().tracks())
        EXPECT_EQ(track.title, QStringLiteral("New Name [Live]"));
    EXPECT_EQ(state().tracks()[0].artworkSearchTerm, QStringLiteral("New Name"));
    // The edit is also kept among the pending titles, under the track's id and in its cleaned
    // form.
    ASSERT_TRUE(state().editedTitles().pending().contains(a));
    EXPECT_EQ(state().editedTitles().pending()[a].title, QStringLiteral("New Name [Live]"));

    // A later open takes the library's title for the same file.
    state().clearPlaylist();
    open({b, a});
    settle();
    ASSERT_EQ(queueIDs(), (QStringList{b, a}));
    EXPECT_EQ(state().tracks()[1].title, QStringLiteral("New Name [Live]"));
    // No one edited b, so its title is still the file name without the extension.
    EXPECT_EQ(state().tracks()[0].title, QStringLiteral("b"));
}

TEST_F(IntakeTest, AFinalBatchMarksQueuedTracksWhoseFilesCameBackAvailable)
{
    state().replaceQueue(harness.makeQueue(QStringLiteral("a- b-")), std::nullopt);
    const QString a = state().tracks()[0].id;
    // With its file gone, the second track has nothing to come back to and must stay unavailable,
    // while the first one recovers.
    QFile(state().tracks()[1].id).remove();

    open({a});
    settle();
    // The opened file is in the queue already, so no track is added; the open shows its effect in
    // the availability flag alone.
    ASSERT_EQ(state().tracks().size(), 2);
    EXPECT_TRUE(state().tracks()[0].isAvailable);
    EXPECT_FALSE(state().tracks()[1].isAvailable);
}

namespace {

// Sets no segment start or end. Unless a test stores one afterwards, a segment's start can come
// only from the id.
LibraryTrackRecord selectionRecord(const QString& id, const QString& path, const QString& title)
{
    LibraryTrackRecord record;
    record.id = id;
    record.path = path;
    record.title = title;
    return record;
}

} // namespace

TEST_F(IntakeTest, LibrarySegmentRecordsBecomeTracksEndingAtTheNextStartOfTheirFile)
{
    const QString disc = file(QStringLiteral("disc.flac"));
    const QString plain = file(QStringLiteral("plain.flac"));
    // The id holds the segment: the path, "#cue=", the track number, a colon and the start in
    // seconds. "1:0" starts at 0.0 and "2:241.533" at 241.533.
    const LibraryTrackRecord first = selectionRecord(disc + QStringLiteral("#cue=1:0"), disc, QStringLiteral("One"));
    const LibraryTrackRecord second =
        selectionRecord(disc + QStringLiteral("#cue=2:241.533"), disc, QStringLiteral("Two"));
    // The start in this id is not a number, so the stored one of 100 seconds has to serve.
    LibraryTrackRecord stored = selectionRecord(disc + QStringLiteral("#cue=3:x"), disc, QStringLiteral("Three"));
    stored.virtualSegmentStart = 100;
    stored.artist = QStringLiteral(" Singer ");
    // Nothing follows the colon and no start is stored, so there is no segment to play. The record
    // becomes the whole file, and its track's id is the bare path.
    const LibraryTrackRecord colon = selectionRecord(plain + QStringLiteral("#cue=1:"), plain, QStringLiteral("P"));
    const LibraryTrackRecord missing =
        selectionRecord(at(QStringLiteral("gone.flac")), at(QStringLiteral("gone.flac")), QStringLiteral("G"));

    // The first list is what to open, the second supplies the segments from which the ends are
    // worked out. Six records give four tracks: the repeat of `first` and the missing file fall
    // out, and the others keep their order.
    const QList<Track> tracks =
        LibrarySelectionTracks::tracks({first, second, first, stored, colon, missing}, {second, first, stored});

    ASSERT_EQ(tracks.size(), 4);
    EXPECT_EQ(tracks[0].segmentStart, 0.0);
    // The starts known for disc.flac are 0, 100 and 241.533. The nearest one after 0 is 100, so
    // `first` ends there and not at 241.533, although `second` follows it in the selection. After
    // 241.533 there is none, so that segment has no end.
    EXPECT_EQ(tracks[0].segmentEnd, 100.0);
    EXPECT_EQ(tracks[1].segmentStart, 241.533);
    EXPECT_EQ(tracks[1].segmentEnd, std::nullopt);
    // A stored start without a stored end plays to the end of the file.
    EXPECT_EQ(tracks[2].segmentStart, 100.0);
    EXPECT_EQ(tracks[2].segmentEnd, std::nullopt);
    EXPECT_EQ(tracks[2].subtitle, QStringLiteral("Singer"));
    EXPECT_EQ(tracks[2].artworkSearchTerm, QStringLiteral("Singer Three"));
    EXPECT_EQ(tracks[3].id, plain);
    EXPECT_EQ(tracks[3].segmentStart, std::nullopt);
    EXPECT_EQ(tracks[3].title, QStringLiteral("P"));
}

TEST_F(IntakeTest, LibrarySelectionsOpenOnlyWhatIsOnDiskAndSegmentsWaitForNoScan)
{
    const QString a = file(QStringLiteral("a.flac"));
    const QString disc = file(QStringLiteral("disc.flac"));
    state().replaceQueue(harness.makeQueue(QStringLiteral("old")), std::nullopt);
    const QStringList before = queueIDs();

    // No file was created at this path, so the selection holds nothing that can be opened.
    // Although it asks to replace the queue, the queue must stay as it is.
    state().queueIntake().openLibrarySelection({selectionRecord(at(QStringLiteral("moved.flac")), at(QStringLiteral("moved.flac")),
                                     QStringLiteral("M"))},
        true, true);
    const QDeadlineTimer deadline(60'000);
    while (!state().errorMessage() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(state().errorMessage(), QueueIntake::kSelectionUnavailableMessage);
    EXPECT_EQ(queueIDs(), before);

    const LibraryTrackRecord segment = selectionRecord(disc + QStringLiteral("#cue=1:0"), disc, QStringLiteral("One"));
    // While the flag is up, a selection with segments is refused with a message once its preflight
    // is done; it does not join the waiting list as ordinary opens do.
    state().queueIntake().setScanning(true, QString());
    state().queueIntake().openLibrarySelection({segment}, true, true);
    // settle() would not do here: the test itself holds the scanning flag, so it would run until
    // its deadline.
    ASSERT_TRUE(waitUntil([&] { return !state().operations().librarySelectionPreflight.isRunning(); }));
    EXPECT_EQ(state().errorMessage(), QueueIntake::kSelectionWaitMessage);
    state().queueIntake().finishScanningOperation();

    // The text of the running open is gone again when settle() returns, so each change is noted as
    // it is signalled.
    QStringList statuses;
    // Declared after `statuses`, so it is destroyed first and takes the connection with it before
    // the list that the lambda writes to goes away.
    QObject context;
    QObject::connect(&state().queueIntake(), &QueueIntake::scanStatusChanged, &context,
        [&] { statuses.append(state().scanStatus()); });
    state().queueIntake().openLibrarySelection({segment, selectionRecord(a, a, QStringLiteral("Named"))}, true, true);
    settle();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Opening library selection\u2026")));
    EXPECT_EQ(queueIDs(), (QStringList{segment.id, a}));
    EXPECT_EQ(state().tracks()[1].title, QStringLiteral("Named"));
    EXPECT_EQ(state().currentIndex(), 0);
}

TEST_F(IntakeTest, CueSheetsReplaceOrAddToTheQueueAndSheetsWithoutAudioAreRefused)
{
    file(QStringLiteral("disc.flac"));
    // Two audio tracks with a data track between them. Times are minutes, seconds and frames, so
    // the third track's 02:00:00 is 120 seconds.
    const QString sheetPath = file(QStringLiteral("disc.cue"),
        "FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 MODE1/2352\n    INDEX 01 01:00:00\n  TRACK 03 AUDIO\n    TITLE \"Three\"\n"
        "    INDEX 01 02:00:00\n");
    // This sheet parses, so its refusal comes from the queue build and not from the parser.
    const QString dataPath = file(QStringLiteral("data.cue"), "FILE \"disc.flac\" BINARY\n  TRACK 01 MODE1/2352\n"
                                                               "    INDEX 01 00:00:00\n");
    const VeskResult<VeskCueSheet> sheet = VeskCueSheetParser::parse(QUrl::fromLocalFile(sheetPath));
    const VeskResult<VeskCueSheet> dataOnly = VeskCueSheetParser::parse(QUrl::fromLocalFile(dataPath));
    ASSERT_TRUE(sheet.ok());
    ASSERT_TRUE(dataOnly.ok());
    // Clears the old error first, so that a message seen afterwards belongs to this build. It
    // waits on the build's slot and not with settle(), because the last call is made with the
    // scanning flag held up.
    const auto build = [&](const VeskCueSheet& cue, bool replacing) {
        state().setErrorMessage(std::nullopt);
        state().queueIntake().loadCueSheetQueue(cue, replacing, false);
        const QDeadlineTimer deadline(60'000);
        while (state().operations().cueQueueBuild.isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    state().replaceQueue(harness.makeQueue(QStringLiteral("old")), std::nullopt);
    const QString old = queueIDs().first();
    build(*sheet, false);
    // The seeded track and the two audio tracks; the data track adds none.
    ASSERT_EQ(state().tracks().size(), 3);
    EXPECT_EQ(state().tracks()[1].title, QStringLiteral("One"));
    EXPECT_EQ(state().tracks()[2].segmentStart, 120.0);
    // The first track plays up to the next audio track at 120 seconds, past the data track's start
    // at 60.
    EXPECT_EQ(state().tracks()[1].segmentEnd, 120.0);
    // Both segments are queued already, so adding the same sheet again changes nothing.
    build(*sheet, false);
    EXPECT_EQ(state().tracks().size(), 3);
    build(*sheet, true);
    EXPECT_EQ(state().tracks().size(), 2);
    EXPECT_FALSE(queueIDs().contains(old));

    build(*dataOnly, true);
    EXPECT_EQ(state().errorMessage(), QStringLiteral("The CUE sheet does not contain AUDIO tracks."));
    // The refused sheet was meant to replace the queue; the two tracks from before must still be
    // there.
    EXPECT_EQ(state().tracks().size(), 2);

    state().queueIntake().setScanning(true, QString());
    build(*sheet, false);
    EXPECT_EQ(state().errorMessage(), QueueIntake::kCueQueueWaitMessage);
    EXPECT_EQ(state().tracks().size(), 2);
}

// The file system lists a folder in an order of its own (hash order on
// ext4); an album opens as a file manager shows it, at its first track.
TEST_F(IntakeTest, AFolderOpensInNameOrderAtItsFirstTrack)
{
    // The leading numbers sort by value: 2 comes between 01 and 03. A plain text order would put
    // "2 - song 2.flac" last, after "10".
    const QStringList inNameOrder{QStringLiteral("01 - Song 1.flac"), QStringLiteral("2 - song 2.flac"),
        QStringLiteral("03 - Song 3.flac"), QStringLiteral("04 - Song 4.flac"), QStringLiteral("10 - Song 10.flac")};
    QStringList expected;
    for (const QString& name : inNameOrder)
        expected.append(at(QStringLiteral("Album One/") + name));
    // Creates the files in a different order from the expected one, so that creation order cannot
    // pass for name order.
    for (const int i : {3, 0, 4, 1, 2})
        file(QStringLiteral("Album One/") + inNameOrder[i]);

    open({at(QStringLiteral("Album One"))}, true, true);
    settle();

    EXPECT_EQ(queueIDs(), expected);
    EXPECT_EQ(state().currentIndex(), 0);
    ASSERT_TRUE(state().currentTrack());
    EXPECT_EQ(state().currentTrack()->id, expected[0]);
}

// A CUE sheet's tracks stand for the image they play: the image is not
// queued again as a whole, whichever of the two comes first by name.
TEST_F(IntakeTest, AFolderWithACueImageQueuesTheSheetsTracksOnly)
{
    // The %1 takes the image's extension, so one text serves both folders. INDEX 01 05:00:00 is
    // five minutes, which appears as 300.000000 in the second track's id.
    const QByteArray sheet = "FILE \"album.%1\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 05:00:00\n";
    const QString flac = file(QStringLiteral("a/album.flac"));
    file(QStringLiteral("a/album.cue"), QString::fromLatin1(sheet).arg(QStringLiteral("flac")).toLatin1());
    // Between them the folders cover both orders: album.cue sorts before album.flac in the first
    // and after album.ape in the second.
    const QString ape = file(QStringLiteral("b/album.ape"));
    file(QStringLiteral("b/album.cue"), QString::fromLatin1(sheet).arg(QStringLiteral("ape")).toLatin1());
    const QString bonus = file(QStringLiteral("b/bonus.mp3"));

    open({at(QStringLiteral("a")), at(QStringLiteral("b"))}, true, true);
    settle();

    // A segment's id has its start written with six decimals. The bonus file is named by no sheet
    // and is queued whole, after the segments of the image beside it.
    EXPECT_EQ(queueIDs(), (QStringList{flac + QStringLiteral("#cue=1:0.000000"), flac + QStringLiteral("#cue=2:300.000000"),
                              ape + QStringLiteral("#cue=1:0.000000"), ape + QStringLiteral("#cue=2:300.000000"), bonus}));
    EXPECT_EQ(state().currentIndex(), 0);

    // Named by the user, the image itself is still queued.
    open({flac});
    settle();
    EXPECT_EQ(queueIDs().last(), flac);
}
