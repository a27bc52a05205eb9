/*
 * Exercises the edits a user makes to a queue through AppState: moving entries, renaming them,
 * revealing or copying a path, and setting A–B loop markers. Each test fills its own StateHarness
 * and then checks the places an edit must reach, such as the queue, the library, the pending
 * titles and the player. Recorded service calls and the error message are cleared between steps,
 * so that a later check sees only the step before it.
 */
#include "state/AppStateTestSupport.h"

#include "state/queue/QueueTrackLibrarySource.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

TEST(AppStateEditing, MovingKeepsTheCurrentEntryAndRenewsTheContentRevision)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b a c"));
    // The current entry is the second "a", at index 2.
    state.replaceQueue(queue, 2);
    const qint64 revision = state.trackContentRevision();
    h.services->calls.clear();

    // The target is an insertion point counted before the entry is taken out. Moving 1 to 2
    // therefore changes nothing, while 1 to 4 puts "b" at the end and gives a, a, c, b, with the
    // second "a" now at index 1.
    state.moveTracks(1, 2);  // just below itself: nothing happens
    EXPECT_EQ(state.trackContentRevision(), revision);
    EXPECT_TRUE(h.services->calls.isEmpty());
    EXPECT_FALSE(state.operations().playbackStateSave.isRunning());

    state.moveTracks(1, 4);
    EXPECT_EQ(state.currentIndex(), 1);  // the same copy of "a", not the first one
    EXPECT_NE(state.trackContentRevision(), revision);
    EXPECT_EQ(state.queue().pathSnapshot(),
        (QStringList{queue[0].id, queue[2].id, queue[3].id, queue[1].id}));
    EXPECT_TRUE(state.operations().playbackStateSave.isRunning());
}

TEST(AppStateEditing, LocalTitlesAreNormalized)
{
    struct Case {
        QString title;
        QString expected;
    };
    // Each control character turns into one blank, so "\r\n" gives two, and blanks at the ends are
    // trimmed afterwards. A title with nothing left falls back to the old one. The last case keeps
    // 513 UTF-16 units: 511 letters plus "e" with its combining accent make 512 visible
    // characters, so the limit must not split the accent from its letter.
    const Case cases[] = {
        {QStringLiteral("One\r\nTwo\nThree"), QStringLiteral("One  Two Three")},
        {QStringLiteral("   "), QStringLiteral("Old")},
        {QStringLiteral(" Kept \u0000"), QStringLiteral("Kept")},
        {QString(600, QLatin1Char('x')), QString(512, QLatin1Char('x'))},
        {QString(511, QLatin1Char('x')) + QStringLiteral("e\u0301z"), QString(511, QLatin1Char('x')) + QStringLiteral("e\u0301")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppState::normalizedLocalTitle(c.title, QStringLiteral("Old")), c.expected) << c.title.left(20).toStdString();
}

TEST(AppStateEditing, ALocalTitleReachesTheQueueTheLibraryAndTheTitleCache)
{
    StateHarness h;
    AppState& state = *h.state;
    QList<Track> queue = h.makeQueue(QStringLiteral("a b"));
    queue[1].segmentStart = 5.0;
    queue[1].id += QStringLiteral("#cue=2:5.000000");
    // Both entries are put in the library first, so the edits below have records to change and
    // record() has something to return.
    h.library().noteTracks({libraryTrackSource(queue[0]), libraryTrackSource(queue[1])}, {});
    state.replaceQueue(queue, std::nullopt);
    state.playTrack(0);

    state.applyLocalTitle(QStringLiteral("New\nName"), 0);
    EXPECT_EQ(state.tracks()[0].title, QStringLiteral("New Name"));
    EXPECT_EQ(h.library().record(queue[0].id)->title, QStringLiteral("New Name"));
    EXPECT_EQ(state.editedTitles().pending().value(queue[0].id).title, QStringLiteral("New Name"));
    // Entry 0 was started above, so the player holds its own copy of the track, which must take
    // the new title as well.
    ASSERT_TRUE(h.player().currentTrack().has_value());
    EXPECT_EQ(h.player().currentTrack()->title, QStringLiteral("New Name"));

    // A CUE segment's title is not remembered by path.
    state.applyLocalTitle(QStringLiteral("Segment"), 1);
    EXPECT_EQ(state.tracks()[1].title, QStringLiteral("Segment"));
    EXPECT_EQ(h.library().record(queue[1].id)->title, QStringLiteral("Segment"));
    // The one pending title is still that of the first entry.
    EXPECT_EQ(state.editedTitles().pending().size(), 1);

    h.services->calls.clear();
    state.applyLocalTitle(QStringLiteral("  "), 1);  // keeps the old title: nothing written
    EXPECT_TRUE(h.services->calls.isEmpty());
}

TEST(AppStateEditing, RevealingAndCopyingCheckTheEntry)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b")), std::nullopt);
    QFile::remove(h.folder + QStringLiteral("/b.flac"));
    // The path still exists, so a check for mere existence would pass. Revealing has to notice
    // that it is no longer a file.
    QDir(h.folder).mkdir(QStringLiteral("b.flac"));  // replaced by a folder of the same name

    state.revealInFileManager(1);
    EXPECT_EQ(state.errorMessage(), QueueTransport::kTrackUnavailableMessage);
    EXPECT_TRUE(state.tracks()[1].isAvailable);  // revealing does not mark it

    // Without a graphical session there is no clipboard to take the text.
    state.setErrorMessage(std::nullopt);
    state.copyTrackPath(0);
    EXPECT_EQ(state.errorMessage(), AppState::kCopyPathFailedMessage);
    state.setErrorMessage(std::nullopt);
    // Index 7 is outside the two-entry queue and is ignored without a message. An actual attempt
    // to copy would have set one, as the call above shows.
    state.copyTrackPath(7);
    EXPECT_FALSE(state.errorMessage().has_value());
}

TEST(AppStateEditing, LoopMarkersFollowTheirOrderAndTheSegment)
{
    StateHarness h;
    AppState& state = *h.state;
    QList<Track> queue = h.makeQueue(QStringLiteral("a"));
    queue[0].segmentStart = 120.0;
    state.replaceQueue(queue, 0);
    // The player reports positions in the whole file, while the state's markers count from the
    // start of the segment. at(10) therefore feeds in 130 and is expected back as 10.
    auto at = [&](double progress) { state.trackEnd().handlePlayerProgress(progress + 120.0, 0); };

    state.setABLoopEnd();  // without a start any position is accepted, 0 included
    EXPECT_EQ(state.abLoopEnd(), 0.0);
    at(10);
    state.setABLoopStart();
    EXPECT_EQ(state.abLoopStart(), 10.0);
    EXPECT_EQ(state.abLoopEnd(), std::nullopt);  // an end at or before the start goes

    state.setABLoopEnd();  // at the start: refused
    EXPECT_EQ(state.errorMessage(), QStringLiteral("A\u2013B loop end must be after the start marker."));
    EXPECT_EQ(state.abLoopEnd(), std::nullopt);
    at(14);
    state.setABLoopEnd();
    EXPECT_EQ(state.abLoopEnd(), 14.0);
    // The player gets the markers in file time: 120 + 10 and 120 + 14.
    EXPECT_EQ(h.player().abLoopStart(), 130.0);
    EXPECT_EQ(h.player().abLoopEnd(), 134.0);

    at(12);
    state.setABLoopStart();  // before the end: both stay
    EXPECT_EQ(state.abLoopEnd(), 14.0);

    state.playTrack(0);  // another start clears both
    EXPECT_EQ(state.abLoopStart(), std::nullopt);
    EXPECT_EQ(state.abLoopEnd(), std::nullopt);
}
