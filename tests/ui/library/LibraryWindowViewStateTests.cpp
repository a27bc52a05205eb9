// The library window's state object, driven without a widget.

#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/LibraryWindowTexts.h"
#include "ui/library/LibraryWindowViewState.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;
using namespace std::chrono_literals;

QStringList ids(const LibraryTrackRecordView& records)
{
    QStringList list;
    for (const LibraryTrackRecord& record : records)
        list.append(record.id);
    return list;
}

// A search typed while the texts it reads are still worked out aside keeps
// the rows shown (none before the first ones) and says that it searches:
// never an empty list that reads as "nothing found". Its rows and count
// follow once the texts are there.
TEST(LibraryWindowViewState, ASearchWaitingForItsTextsSaysItIsSearching)
{
    const auto library = makeLibrary(recordsWorkedOutAside());
    struct Case {
        const char* what;
        bool afterFirstRows;
        QString search;
        qsizetype rowsFound;
    };
    for (const Case& c : {
             Case{"typed before the first rows", false, "song 4077", 11},
             Case{"typed once the first rows show", true, "song 4077", 11},
             Case{"finding nothing", true, "no such song", 0},
         }) {
        SCOPED_TRACE(c.what);
        LibraryWindowViewState window(*library);
        window.refresh();
        if (c.afterFirstRows) {
            ASSERT_TRUE(waitUntil([&] { return window.shownKey().has_value(); }, 60s));
            EXPECT_EQ(window.statusText(), LibraryWindowTexts::trackCount(window.shownRecords().size()));
        } else {
            EXPECT_EQ(window.statusText(), "Loading…");
        }
        const QStringList rowsBefore = ids(window.shownRecords());
        window.commitSearch(c.search);
        ASSERT_FALSE(window.showsState());
        EXPECT_EQ(window.statusText(), "Searching…");
        EXPECT_EQ(ids(window.shownRecords()), rowsBefore);
        EXPECT_FALSE(window.showsEmptyState());
        EXPECT_TRUE(window.actionRecords().isEmpty());

        ASSERT_TRUE(waitUntil([&] { return window.showsState(); }, 60s));
        EXPECT_EQ(window.shownRecords().size(), c.rowsFound);
        EXPECT_EQ(window.statusText(), LibraryWindowTexts::trackCount(c.rowsFound));
        EXPECT_EQ(window.showsEmptyState(), c.rowsFound == 0);
    }
}

// Records a to d; b is the one edited.
QList<LibraryTrackRecord> editFixture()
{
    LibraryTrackRecord a = makeRecord("/m/a.flac", "Alpha", "Ann", "One");
    a.playCount = 3;
    a.trackNumber = 1;
    LibraryTrackRecord b = makeRecord("/m/b.flac", "Beta", "Bob", "Two");
    b.playCount = 1;
    LibraryTrackRecord c = makeRecord("/m/c.flac", "Gamma", "Cid", "Three");
    LibraryTrackRecord d = makeRecord("/m/d.flac", "Delta", "Ann", "One");
    d.playCount = 5;
    d.trackNumber = 2;
    return {a, b, c, d};
}

// A change to a few records (a play count saved from the track editor, a
// new title, a favourite) shows in the rows of those records alone while
// the order stays, and moves the one row when it moves one record; when
// more changes, the rows are made anew. Either way the rows equal those of
// a window opened after the change.
TEST(LibraryWindowViewState, AChangeToAFewRecordsUpdatesOnlyTheirRows)
{
    using View = std::function<void(LibraryWindowViewState&)>;
    const View allSongs = [](LibraryWindowViewState&) {};
    const View byTitle = [](LibraryWindowViewState& w) { w.setSortOption(LibrarySortOption::title); };
    const View byPlays = [](LibraryWindowViewState& w) { w.setSortOption(LibrarySortOption::playCount); };
    const View mostPlayed = [](LibraryWindowViewState& w) { w.selectSidebar(LibrarySidebarSelection::mostPlayed()); };
    const View favorites = [](LibraryWindowViewState& w) { w.selectSidebar(LibrarySidebarSelection::favorites()); };
    const View searchBeta = [](LibraryWindowViewState& w) { w.commitSearch("beta"); };
    using Edit = std::function<void(LibraryTrackRecord&)>;
    const Edit plays = [](LibraryTrackRecord& r) { r.playCount = 2; };
    const Edit manyPlays = [](LibraryTrackRecord& r) { r.playCount = 9; };
    const Edit title = [](LibraryTrackRecord& r) { r.title = "Zeta"; };
    const Edit favourite = [](LibraryTrackRecord& r) { r.isFavorite = true; };
    enum class Rows { edited, moved, replaced };
    struct Case {
        const char* what;
        View view;
        Edit edit;
        Rows rows;
    };
    for (const Case& c : {
             Case{"all songs, a play count", allSongs, plays, Rows::edited},
             Case{"all songs, a title the order does not read", allSongs, title, Rows::edited},
             Case{"by title, a play count", byTitle, plays, Rows::edited},
             Case{"by title, a title", byTitle, title, Rows::moved},
             Case{"by plays, more plays", byPlays, manyPlays, Rows::moved},
             Case{"most played, one play more", mostPlayed, plays, Rows::edited},
             Case{"most played, more plays", mostPlayed, manyPlays, Rows::moved},
             Case{"a search, a title it no longer finds", searchBeta, title, Rows::replaced},
             Case{"favorites, a new one", favorites, favourite, Rows::replaced},
         }) {
        SCOPED_TRACE(c.what);
        const auto library = makeLibrary(editFixture());
        LibraryWindowViewState window(*library);
        window.refresh();
        c.view(window);
        QSignalSpy edited(&window, &LibraryWindowViewState::rowsEdited);
        QSignalSpy moved(&window, &LibraryWindowViewState::rowMoved);
        QSignalSpy replaced(&window, &LibraryWindowViewState::rowsReplaced);
        const int rowBefore = int(ids(window.shownRecords()).indexOf("/m/b.flac"));

        LibraryTrackRecord b = *library->record("/m/b.flac");
        c.edit(b);
        library->applyEditedRecords({b});
        QCoreApplication::processEvents();

        LibraryWindowViewState opened(*library);
        c.view(opened);
        opened.refresh();
        EXPECT_EQ(window.shownRecords().positions(), opened.shownRecords().positions());
        EXPECT_EQ(window.shownRecords().toList(), opened.shownRecords().toList());
        EXPECT_TRUE(window.showsState());
        const int row = int(ids(window.shownRecords()).indexOf("/m/b.flac"));
        EXPECT_EQ(replaced.count(), c.rows == Rows::replaced ? 1 : 0);
        EXPECT_EQ(moved.count(), c.rows == Rows::moved ? 1 : 0);
        if (c.rows == Rows::moved) {
            EXPECT_NE(rowBefore, row);
            EXPECT_EQ(moved.first(), (QList<QVariant>{rowBefore, row}));
        }
        if (c.rows != Rows::replaced) {
            ASSERT_EQ(edited.count(), 1);
            EXPECT_EQ(edited.first().first().value<QList<int>>(), QList<int>{row});
        }
    }
}

// In a large library a play count saved after everything was worked out
// aside shows in its row at once: nothing is worked out again, the file
// locations and the playlists' counts stay.
TEST(LibraryWindowViewState, ARecordEditInALargeLibraryKeepsWhatWasWorkedOutAside)
{
    QList<LibraryTrackRecord> tracks = recordsWorkedOutAside();
    const SavedPlaylist mix = makePlaylist("Mix", {tracks.at(7).id, tracks.at(8).id});
    SavedPlaylist sevens = makePlaylist("Sevens", {}, std::nullopt, SavedPlaylistKind::smart);
    sevens.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "77"}};
    const auto library = makeLibrary(tracks, {mix, sevens});
    LibraryWindowViewState window(*library);
    window.refresh();
    ASSERT_TRUE(waitUntil([&] { return !window.isPreparingAside(); }, 60s));
    QCoreApplication::processEvents();
    const auto counted = [&] {
        return std::all_of(window.playlistRows().cbegin(), window.playlistRows().cend(),
            [](const auto& row) { return row.count.has_value(); });
    };
    ASSERT_EQ(window.playlistRows().size(), 2);
    ASSERT_TRUE(counted());
    ASSERT_FALSE(window.sidebarSummary().fileFolders.isEmpty());
    const QList<qint64> shown = window.shownRecords().positions();

    QSignalSpy edited(&window, &LibraryWindowViewState::rowsEdited);
    QSignalSpy replaced(&window, &LibraryWindowViewState::rowsReplaced);
    LibraryTrackRecord record = tracks.at(4077);
    record.playCount = 12;
    library->applyEditedRecords({record});
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isPreparingAside());
    EXPECT_TRUE(window.showsState());
    EXPECT_EQ(replaced.count(), 0);
    ASSERT_EQ(edited.count(), 1);
    const QList<int> rows = edited.first().first().value<QList<int>>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(window.shownRecords().at(rows.first()).playCount, 12);
    EXPECT_EQ(window.shownRecords().positions(), shown);
    EXPECT_FALSE(window.sidebarSummary().fileFolders.isEmpty());
    EXPECT_TRUE(counted());
    EXPECT_EQ(window.sidebarSummary().mostPlayedCount, 1);

    // What is shown next reads the texts kept up to date.
    window.commitSearch("song 4077");
    EXPECT_TRUE(window.showsState());
    EXPECT_EQ(window.shownRecords().size(), 11);
    window.commitSearch("");
    window.selectSidebar(LibrarySidebarSelection::playlist(sevens.id));
    EXPECT_EQ(window.shownRecords().positions(), library->records(library->playlists().at(1)).positions());
}

// From the first key of a search the actions take nothing and the window
// hears of it at once; they come back with the rows of what was typed, or
// when the text is back to the search shown, and then take those rows.
TEST(LibraryWindowViewState, ActionsWaitForTheRowsOfATypedSearch)
{
    struct Case {
        const char* what;
        bool large;
        QString committed;
        QStringList typed;
        QStringList actedOn;
    };
    for (const Case& c : {
             Case{"a search typed", false, "", {"b", "be", "beta"}, {"/m/b.flac"}},
             Case{"a search typed back to the one shown", false, "beta", {"bet", "beta"}, {"/m/b.flac"}},
             Case{"the box cleared", false, "beta", {""}, {"/m/a.flac", "/m/d.flac", "/m/b.flac", "/m/c.flac"}},
             Case{"texts still worked out aside", true, "", {"song 4077"}, {}},
         }) {
        SCOPED_TRACE(c.what);
        const auto library = makeLibrary(c.large ? recordsWorkedOutAside() : editFixture());
        LibraryWindowViewState window(*library);
        window.refresh();
        window.typeSearch(c.committed);
        ASSERT_TRUE(waitUntil([&] { return window.rowsAreCurrent(); }, 60s));
        EXPECT_FALSE(window.actionRecords().isEmpty());

        QSignalSpy changed(&window, &LibraryWindowViewState::changed);
        for (const QString& text : c.typed)
            window.typeSearch(text);
        if (c.typed.last() != c.committed && !c.typed.last().isEmpty()) {
            EXPECT_GE(changed.count(), 1);
            EXPECT_FALSE(window.rowsAreCurrent());
            EXPECT_TRUE(window.actionRecords().isEmpty());
        }
        ASSERT_TRUE(waitUntil([&] { return window.rowsAreCurrent(); }, 60s));
        EXPECT_EQ(window.state().searchText, c.typed.last());
        if (c.large)
            EXPECT_EQ(window.actionRecords().size(), 11);
        else
            EXPECT_EQ(ids(window.actionRecords()), c.actedOn);
    }
}

} // namespace
} // namespace vesk
