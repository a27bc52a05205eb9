/*
 * Exercises the temporary sessions of AppState, mainly previews: the user's queue is set aside,
 * other tracks take its place, and ending the session puts the queue back. Each test gives a fresh
 * StateHarness a known queue, starts a session and compares track ids afterwards. Folder scans
 * finish later than the call that starts them, so checks placed before the wait see the state in
 * between. The two quit tests also restart the harness and restore, to see what was really saved.
 */
#include "state/AppStateTestSupport.h"

#include "library/MusicLibraryStore.h"
#include "playlistformats/VeskCueSheetParser.h"
#include "state/queue/QueuePreferences.h"
#include "state/saved/SavedPlaybackState.h"
#include "playback/PlayerEngine.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Keeps order and duplicates, so comparing two results checks which tracks are queued and in what
// order, but no other track field.
QStringList idsOf(const QList<Track>& tracks)
{
    QStringList ids;
    for (const Track& track : tracks)
        ids.append(track.id);
    return ids;
}

// A folder of `count` (empty) audio files.
QString audioFolder(const QString& parent, const QString& name, int count)
{
    const QString folder = parent + QLatin1Char('/') + name;
    // The folder is made even for a count of 0, which gives a valid path with nothing to find in
    // it.
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // Numbers are padded to five digits (7 gives 00007.flac), so sorting by name matches the
        // order of creation.
        QFile file(folder + QStringLiteral("/%1.flac").arg(i, 5, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    return folder;
}

bool previewSettled(AppState& state)
{
    // Waits for the scan flag and not for isPreviewing(), because a scan that finds nothing ends
    // the preview too. It gives false after 30 seconds, so callers assert on it before looking at
    // the queue.
    return waitUntil([&] { return !state.isScanning(); }, std::chrono::seconds(30));
}

} // namespace

// The queue is replaced at the first full batch, grows batch by batch, and
// plays from the top only once the scan is done; ending the preview puts
// the user's queue back.
TEST(AppStatePreview, AFolderReplacesTheQueueInBatchesAndEndsWithTheUsersQueue)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> user = h.makeQueue(QStringLiteral("a b c"));
    // Index 1 differs from the preview's own start at 0, so the last check can tell a restored
    // position from a leftover one.
    state.replaceQueue(user, 1);
    const QString folder = audioFolder(h.folder, QStringLiteral("many"), 4000);

    QList<qsizetype> sizes;
    QList<bool> playedWhileGrowing;
    // Both lists get one entry per signal, so the same index in each describes the same moment.
    // Connecting after replaceQueue() keeps the user's queue out of them.
    QObject::connect(&state, &AppState::tracksChanged, [&] {
        sizes.append(state.tracks().size());
        playedWhileGrowing.append(state.currentIndex().has_value());
    });
    state.preview({QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(state.isPreviewing());
    // Saving is held back from the call on, before any batch has arrived; otherwise preview tracks
    // could be stored as the user's queue.
    EXPECT_TRUE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_EQ(state.scanStatus(), QStringLiteral("Preparing preview\u2026"));
    ASSERT_TRUE(previewSettled(state));

    ASSERT_EQ(state.tracks().size(), 4000);
    EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(0));
    // 4000 files make two full batches of 1500 and a rest of 1000, hence the sizes 1500, 3000 and
    // 4000.
    EXPECT_TRUE(sizes.contains(1500) && sizes.contains(3000) && sizes.contains(4000));
    // The first entry with a current index must not come before the first with 4000 tracks. Sizes
    // 1500, 3000, 4000 with false, false, true pass (2 < 2 is false); a true at 3000 fails (1 <
    // 2).
    EXPECT_FALSE(playedWhileGrowing.contains(true) && playedWhileGrowing.indexOf(true) < sizes.indexOf(4000));
    EXPECT_TRUE(h.library().tracks().isEmpty()) << "a preview adds nothing to the library";

    state.endPreviewPlaylist();
    EXPECT_FALSE(state.isPreviewing());
    EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_EQ(idsOf(state.tracks()), idsOf(user));
    EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(1));
}

// A preview that never replaced the queue leaves it, and the player, alone.
TEST(AppStatePreview, APreviewThatFoundNothingLeavesQueueAndPlayerAlone)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b c")), 2);
    const std::optional<Track> loadedBefore = h.player().currentTrack();
    const QString empty = audioFolder(h.folder, QStringLiteral("nothing"), 0);

    state.preview({QUrl::fromLocalFile(empty)});
    // An edit while the scan runs survives the preview's end.
    state.removeTracks({0});
    ASSERT_TRUE(previewSettled(state));

    EXPECT_EQ(state.errorMessage(), std::optional<QString>(TemporarySessions::kNoPreviewAudioMessage));
    EXPECT_FALSE(state.isPreviewing());
    EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_EQ(state.tracks().size(), 2);
    // Removing index 0 of three moves the current index from 2 to 1, on the same track. Putting
    // back a copy made when the preview began would give three tracks and index 2 again.
    EXPECT_EQ(state.currentIndex(), std::optional<qsizetype>(1));
    EXPECT_EQ(h.player().currentTrack().has_value(), loadedBefore.has_value());
}

TEST(AppStatePreview, RefusalsChangeNothing)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a")), 0);
    // One URL is remote and the other is a relative path, so nothing usable remains and the whole
    // request is refused.
    state.preview({QUrl(QStringLiteral("https://host/a.flac")), QUrl::fromLocalFile(QStringLiteral("relative"))});
    EXPECT_EQ(state.errorMessage(), std::optional<QString>(TemporarySessions::kNoValidPreviewPathMessage));
    // Setting the flag by hand imitates a running scan. The folder passed next is a valid one, so
    // only the flag can cause the refusal.
    state.queueIntake().setScanning(true, QStringLiteral("busy"));
    state.preview({QUrl::fromLocalFile(h.folder)});
    EXPECT_EQ(state.errorMessage(), std::optional<QString>(TemporarySessions::kPreviewWaitMessage));
    EXPECT_FALSE(state.isPreviewing());
    state.queueIntake().setScanning(false, QString());
}

// A second preview puts the first one's set-aside queue back (unplayed) and
// sets that aside in turn; a quit during the preview saves the user's queue.
TEST(AppStatePreview, QuitDuringAPreviewSavesTheUsersQueue)
{
    StateHarness h;
    const QList<Track> user = h.makeQueue(QStringLiteral("x y"));
    h.state->replaceQueue(user, 0);
    h.state->schedulePlaybackStateSave(true);
    const QString first = audioFolder(h.folder, QStringLiteral("first"), 3);
    const QString second = audioFolder(h.folder, QStringLiteral("second"), 2);

    h.state->preview({QUrl::fromLocalFile(first)});
    ASSERT_TRUE(previewSettled(*h.state));
    ASSERT_EQ(h.state->tracks().size(), 3);
    h.state->preview({QUrl::fromLocalFile(second)});
    ASSERT_TRUE(previewSettled(*h.state));
    ASSERT_EQ(h.state->tracks().size(), 2);
    // Must be an assertion that stops the test, as the next line dereferences the optional.
    ASSERT_TRUE(h.state->sessions().queueSnapshot(TemporarySession::preview).has_value());
    // If the second preview had set aside the queue it found, this would hold the first preview's
    // three tracks.
    EXPECT_EQ(idsOf(h.state->sessions().queueSnapshot(TemporarySession::preview)->tracks), idsOf(user));

    h.state->prepareForTermination();
    h.restart();
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return !h.state->tracks().isEmpty(); }));
    EXPECT_EQ(idsOf(h.state->tracks()), idsOf(user));
}

// A quit before the preview showed any track keeps the user's queue as it
// is now, edits made meanwhile included.
TEST(AppStatePreview, QuitBeforeThePreviewsFirstBatchKeepsEditsMadeMeanwhile)
{
    StateHarness h;
    h.state->replaceQueue(h.makeQueue(QStringLiteral("x y z")), 0);
    h.state->preview({QUrl::fromLocalFile(audioFolder(h.folder, QStringLiteral("some"), 5))});
    // No batch can land before the event loop runs again.
    h.state->removeTracks({2});
    // Taken after the removal, so it holds two ids. A quit that put back the queue as it was at
    // preview() would bring the third one back.
    const QStringList edited = idsOf(h.state->tracks());
    h.state->prepareForTermination();
    EXPECT_EQ(idsOf(h.state->tracks()), edited);

    h.restart();
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return !h.state->tracks().isEmpty(); }));
    EXPECT_EQ(idsOf(h.state->tracks()), edited);
}

// A stand-in stream start: the queue is set aside as a session start does
// and replaced by the stream; the session's end puts it back.
TEST(AppStatePreview, EndingAStreamSessionPutsTheQueueBack)
{
    struct Case {
        const char* what;
        const char* queue;
        std::optional<qsizetype> current;
        bool resume;
        bool loadsTrack;
    };
    // Only the first row loads a track: the second does not resume, the third has no current
    // index, and in the fourth the track is gone although its index still comes back.
    const Case cases[] = {
        {"stop with resume", "a b", 1, true, true},
        {"ended by another session", "a b", 1, false, false},
        {"empty queue set aside", "", std::nullopt, true, false},
        {"current track gone meanwhile", "a b-", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateHarness h;
        AppState& state = *h.state;
        const QList<Track> user = h.makeQueue(QString::fromLatin1(c.queue));
        state.replaceQueue(user, c.current);
        PreviewQueueSnapshot setAside;
        setAside.tracks = state.tracks();
        setAside.trackPaths = idsOf(state.tracks());
        setAside.currentIndex = state.currentIndex();
        // The snapshot has to be filled before the stream replaces the queue below, or it would
        // hold the stream itself.
        state.sessions().beginTemporarySession(TemporarySession::radio, setAside);
        Track stream = stateTestTrack(QStringLiteral("https://radio.example/live"));
        stream.url = QUrl(QStringLiteral("https://radio.example/live"));
        state.replaceQueue({stream}, 0);

        state.sessions().restoreQueueSnapshot(TemporarySession::radio, c.resume);
        EXPECT_FALSE(state.isStreamingRadio());
        EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
        EXPECT_EQ(idsOf(state.tracks()), idsOf(user));
        EXPECT_EQ(state.currentIndex(), c.current);
        EXPECT_FALSE(state.isPlaying());
        const std::optional<Track> loaded = h.player().currentTrack();
        // value(1) yields a default Track for the empty queue, where indexing would be out of
        // range. A player holding nothing, or some other track, counts as not loaded.
        EXPECT_EQ(loaded.has_value() && loaded->id == user.value(1).id, c.loadsTrack);
    }
}

// Library segments and CUE sheets put into the queue end a preview first:
// the tracks join the user's queue, which is back, not the preview's.
TEST(AppStatePreview, LibrarySegmentsAndCueSheetsEndThePreviewFirst)
{
    for (const bool viaCueSheet : {false, true}) {
        SCOPED_TRACE(viaCueSheet ? "CUE sheet" : "library selection");
        StateHarness h;
        AppState& state = *h.state;
        const QList<Track> user = h.makeQueue(QStringLiteral("x y"));
        state.replaceQueue(user, 0);
        state.preview({QUrl::fromLocalFile(audioFolder(h.folder, QStringLiteral("preview"), 3))});
        ASSERT_TRUE(previewSettled(state));
        ASSERT_TRUE(state.isPreviewing());
        // Makes sure the preview really displaced the user's tracks; without this the final id
        // check could pass on a queue that never changed.
        ASSERT_NE(idsOf(state.tracks()).mid(0, 2), idsOf(user));

        const QString disc = h.folder + QStringLiteral("/disc.flac");
        QFile(disc).open(QIODevice::WriteOnly);
        if (viaCueSheet) {
            const QString sheetPath = h.folder + QStringLiteral("/disc.cue");
            QFile sheetFile(sheetPath);
            ASSERT_TRUE(sheetFile.open(QIODevice::WriteOnly));
            // One track titled "One" from the start of disc.flac, matching the segment built in
            // the other branch, so the same wait and checks serve both.
            sheetFile.write("FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n");
            sheetFile.close();
            const VeskResult<VeskCueSheet> sheet = VeskCueSheetParser::parse(QUrl::fromLocalFile(sheetPath));
            ASSERT_TRUE(sheet.ok());
            state.queueIntake().loadCueSheetQueue(*sheet, false, false);
        } else {
            LibraryTrackRecord segment;
            segment.id = disc + QStringLiteral("#cue=1:0");
            segment.path = disc;
            segment.title = QStringLiteral("One");
            state.queueIntake().openLibrarySelection({segment}, false, false);
        }
        // The new track joins at the end, so its title there shows that the intake is done. The
        // isEmpty() test must come first, since last() needs a non-empty list.
        ASSERT_TRUE(waitUntil([&] { return !state.tracks().isEmpty() && state.tracks().last().title == u"One"; }));
        EXPECT_FALSE(state.isPreviewing());
        EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
        EXPECT_FALSE(state.sessions().queueSnapshot(TemporarySession::preview).has_value());
        // Two user tracks plus the added one. The preview also held three, so the size alone
        // proves little; the ids below settle whose queue it is.
        EXPECT_EQ(state.tracks().size(), 3);
        EXPECT_EQ(idsOf(state.tracks()).mid(0, 2), idsOf(user));
    }
}
