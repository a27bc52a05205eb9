/*
 * Checks the texts of the library window and the delayed commit of its search, without a widget.
 * Most of the text checks are tables whose rows pair an input with the exact string expected,
 * compared in a loop. The search test runs in real time against one LibrarySearchCommit, and its
 * steps build on each other, since the signal spy counts commits from start to end.
 */
#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/LibraryDisplayMode.h"
#include "ui/library/LibrarySearchCommit.h"
#include "library/browse/LibrarySortOption.h"
#include "ui/library/LibraryWindowTexts.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

TEST(LibraryWindowTexts, OptionsAreBuiltOnlyFromTheirExactRawValues)
{
    // An option added to the list must raise this number; the loop then checks that its raw value
    // leads back to it.
    EXPECT_EQ(allLibrarySortOptions().size(), 17);
    for (const LibrarySortOption option : allLibrarySortOptions())
        EXPECT_EQ(librarySortOptionFromRaw(rawValue(option)), option);
    EXPECT_EQ(librarySortOptionFromRaw("bpm"), LibrarySortOption::bpm);
    // Matching is case sensitive, and a value that does not match gives no option rather than a
    // default one.
    EXPECT_EQ(librarySortOptionFromRaw("Bpm"), std::nullopt);
    EXPECT_EQ(title(LibrarySortOption::originalReleaseDate), "Original Release Date");
    EXPECT_EQ(libraryDisplayModeFromRaw("albums"), LibraryDisplayMode::albums);
    EXPECT_EQ(libraryDisplayModeFromRaw("Albums"), std::nullopt);
}

TEST(LibraryWindowTexts, TitlesOfEverySelection)
{
    const PlaylistFolder folder = makeFolder("Road Trips");
    const SavedPlaylist playlist = makePlaylist("<b>Mix</b>", {});
    const auto library = makeLibrary({}, {playlist}, {folder});
    // No selection reads as all songs, a trailing slash does not change a folder's name, and the
    // root, which has no last part to show, stays "/". An id the library does not hold falls back
    // to a general word, and markup in a playlist's name is returned as it stands.
    const std::pair<std::optional<LibrarySidebarSelection>, QString> cases[] = {
        {std::nullopt, "All Songs"},
        {LibrarySidebarSelection::allSongs(), "All Songs"},
        {LibrarySidebarSelection::recentlyAdded(), "Recently Added"},
        {LibrarySidebarSelection::mostPlayed(), "Most Played"},
        {LibrarySidebarSelection::favorites(), "Favorites"},
        {LibrarySidebarSelection::fileFolder("/home/u/Music/Jazz"), "Jazz"},
        {LibrarySidebarSelection::fileFolder("/home/u/Music/Jazz/"), "Jazz"},
        {LibrarySidebarSelection::fileFolder("/"), "/"},
        {LibrarySidebarSelection::folder(folder.id), "Road Trips"},
        {LibrarySidebarSelection::folder(QUuid::createUuid()), "Folder"},
        {LibrarySidebarSelection::playlist(playlist.id), "<b>Mix</b>"},
        {LibrarySidebarSelection::playlist(QUuid::createUuid()), "Playlist"},
    };
    for (const auto& [selection, text] : cases)
        EXPECT_EQ(LibraryWindowTexts::detailTitle(selection, *library), text);
    EXPECT_EQ(LibraryWindowTexts::trackCount(1), "1 track");
    EXPECT_EQ(LibraryWindowTexts::trackCount(0), "0 tracks");
}

TEST(LibraryWindowTexts, EmptyStateStarsAndDashes)
{
    const QString search = "No library track matches the search.";
    const QString columns = "No library track matches the selected browser columns.";
    const QString add = "Add audio to Vesk or choose another library item.";
    struct Case {
        QString searchText;
        bool browser;
        bool pick;
        QString message;
    };
    // A search text wins over a column pick, blanks alone count as no search, and a pick matters
    // only while the browser is shown.
    const Case cases[] = {
        {"x", true, true, search},
        {"  ", false, false, add},
        {"", false, true, add},
        {"", true, false, add},
        {"", true, true, columns},
    };
    for (const Case& c : cases) {
        LibraryWindowState state;
        state.searchText = c.searchText;
        state.showsColumnBrowser = c.browser;
        if (c.pick)
            state.selectedBrowserArtist = QStringLiteral("A");
        EXPECT_EQ(LibraryWindowTexts::emptyStateMessage(state), c.message);
    }
    // Ratings beyond the five stars are clamped: -3 fills none and 9 fills all five.
    EXPECT_EQ(LibraryWindowTexts::starText(-3), QString::fromUtf8("☆☆☆☆☆"));
    EXPECT_EQ(LibraryWindowTexts::starAccessibleText(-3), "0 stars");
    EXPECT_EQ(LibraryWindowTexts::starText(9), QString::fromUtf8("★★★★★"));
    EXPECT_EQ(LibraryWindowTexts::starText(3), QString::fromUtf8("★★★☆☆"));
    EXPECT_EQ(LibraryWindowTexts::orDash(""), QString::fromUtf8("—"));
}

TEST(LibrarySearchCommit, CommitsWhatStoodStillAndClearsAtOnce)
{
    LibrarySearchCommit commit;
    QSignalSpy spy(&commit, &LibrarySearchCommit::committedChanged);
    // Each keystroke restarts the wait: 140 ms of typing commit nothing, and
    // the commit comes a whole wait after the last keystroke. The gaps sleep
    // rather than turn the event loop, so a starved machine cannot stretch
    // one into a pause that ends the typing.
    QElapsedTimer sinceLastDraft;
    qint64 committedAfter = -1;
    QObject::connect(&commit, &LibrarySearchCommit::committedChanged, &commit,
        [&] { committedAfter = sinceLastDraft.elapsed(); });
    for (const char* draft : {"a", "ab", "abc"}) {
        if (sinceLastDraft.isValid())
            QThread::msleep(70);
        // Started before setDraft, so the time measured is never shorter than the wait that
        // setDraft begins.
        sinceLastDraft.start();
        commit.setDraft(draft);
    }
    EXPECT_TRUE(spy.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy.size(), 1);
    // elapsed() gives whole milliseconds, so the bound leaves one millisecond of slack.
    EXPECT_GE(committedAfter, LibrarySearchCommit::kCommitDelayMilliseconds - 1);
    EXPECT_EQ(commit.committed(), "abc");

    // A waiting commit is dropped when the draft is cleared: "" lands at once.
    commit.setDraft("abcd");
    commit.setDraft("");
    EXPECT_EQ(commit.committed(), "");
    // Two whole waits, long enough for a leftover commit of "abcd" to show itself.
    QTest::qWait(LibrarySearchCommit::kCommitDelayMilliseconds * 2);
    EXPECT_EQ(commit.committed(), "");
    // One commit for "abc" and one for the clearing.
    EXPECT_EQ(spy.size(), 2);

    // A draft that returns to the committed text commits nothing new.
    commit.setDraft("x");
    commit.setDraft("");
    EXPECT_FALSE(commit.isWaiting());
    QTest::qWait(LibrarySearchCommit::kCommitDelayMilliseconds * 2);
    // Still the two from before: neither "x" nor the return to "" was announced.
    EXPECT_EQ(spy.size(), 2);
}

} // namespace
} // namespace vesk
