// The library window's state object, driven without a widget.

#include "ui/library/LibraryWindowTestSupport.h"

#include "library/LibraryRelinkTrail.h"
#include "ui/library/LibraryTrackTableModel.h"
#include "ui/library/LibraryWindowTexts.h"
#include "ui/library/LibraryWindowViewState.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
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

// Records removed from the library leave the rows they held and nothing
// else: the track list takes those rows out, the rows left keep their
// selection, and they equal those of a window opened after the removal.
TEST(LibraryWindowViewState, ARemovalTakesOutOnlyItsRows)
{
    using View = std::function<void(LibraryWindowViewState&)>;
    struct Case {
        const char* what;
        View view;
        QSet<QString> removed;
    };
    for (const Case& c : {
             Case{"all songs, one record", [](LibraryWindowViewState&) {}, {"/m/b.flac"}},
             Case{"by title, descending, two records",
                 [](LibraryWindowViewState& w) {
                     w.setSortOption(LibrarySortOption::title);
                     w.setSortAscending(false);
                 },
                 {"/m/a.flac", "/m/c.flac"}},
             Case{"searched, a record it finds and one it does not",
                 [](LibraryWindowViewState& w) { w.commitSearch("ta"); }, {"/m/b.flac", "/m/a.flac"}},
             Case{"most played", [](LibraryWindowViewState& w) { w.selectSidebar(LibrarySidebarSelection::mostPlayed()); },
                 {"/m/d.flac"}},
         }) {
        SCOPED_TRACE(c.what);
        const auto library = makeLibrary(editFixture());
        LibraryWindowViewState window(*library);
        c.view(window);
        window.refresh();
        // The table as the window's view keeps it.
        LibraryTrackTableModel model;
        model.setRecords(window.shownRecords());
        QItemSelectionModel selection(&model);
        QObject::connect(&window, &LibraryWindowViewState::rowsRemoved, &model,
            [&](const QList<int>& rows) { model.removeRecords(window.shownRecords(), rows); });
        QSignalSpy removed(&window, &LibraryWindowViewState::rowsRemoved);
        QSignalSpy replaced(&window, &LibraryWindowViewState::rowsReplaced);
        const QStringList before = ids(window.shownRecords());
        for (int row = 0; row < model.rowCount(); ++row)
            selection.select(model.index(row, 0), QItemSelectionModel::Select);
        window.setSelectedTrackIDs(QSet<QString>(before.cbegin(), before.cend()));

        library->removeRecords(c.removed);
        QCoreApplication::processEvents();

        LibraryWindowViewState opened(*library);
        c.view(opened);
        opened.refresh();
        EXPECT_EQ(window.shownRecords().positions(), opened.shownRecords().positions());
        EXPECT_EQ(window.shownRecords().toList(), opened.shownRecords().toList());
        EXPECT_EQ(replaced.count(), 0);
        QList<int> gone;
        for (qsizetype row = 0; row < before.size(); ++row) {
            if (c.removed.contains(before.at(row)))
                gone.append(int(row));
        }
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.first().first().value<QList<int>>(), gone);
        QStringList modelRows;
        for (int row = 0; row < model.rowCount(); ++row) {
            modelRows.append(model.index(row, 0).data(LibraryTrackTableModel::TrackIDRole).toString());
            EXPECT_TRUE(selection.isSelected(model.index(row, 0))) << row;
        }
        EXPECT_EQ(modelRows, ids(opened.shownRecords()));
        // The removed ids stay selected, as chosen; nothing acts on them.
        EXPECT_EQ(window.state().selectedTrackIDs.size(), before.size());
        EXPECT_EQ(ids(window.actionRecords()), ids(opened.shownRecords()));
    }
}

// In a large library a manual playlist too long to be counted at once keeps
// its count across an arrival, a relink and a removal of records: its row
// shows the count each change leaves as soon as the window refreshes, with
// nothing counted aside since.
TEST(LibraryWindowViewState, ALongManualPlaylistsCountFollowsChangesOfTheRecords)
{
    const QList<LibraryTrackRecord> tracks = recordsWorkedOutAside();
    QList<QString> members;
    for (qsizetype p = 0; p <= LibraryWindowViewState::kCountedAtOnceMemberIDs; ++p)
        members.append(tracks.at(p).id);
    const auto library = makeLibrary(tracks, {makePlaylist("Long", members)});
    LibraryWindowViewState window(*library);
    window.refresh();
    const auto count = [&] {
        return window.playlistRows().isEmpty() ? std::nullopt : window.playlistRows().first().count;
    };
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return count().has_value();
    }, 60s));
    EXPECT_EQ(count(), members.size());

    const auto sourceAt = [](const QString& path) {
        return LibraryTrackSource{path, QUrl::fromLocalFile(path), QStringLiteral("Song"), {}, {}, {}, {}};
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        qint64 count;
    };
    for (const Step& step : {
             Step{"an arrival",
                 [&] { library->noteTracks({sourceAt("/media/u/Disk/Music/New/1.flac")}, {}); }, members.size()},
             Step{"members relinked",
                 [&] {
                     library->relinkRecords({{members.at(0), sourceAt("/media/u/Disk/Music/Renamed/0.flac")},
                         {members.at(1), sourceAt("/media/u/Disk/Music/Renamed/1.flac")}});
                 },
                 members.size()},
             Step{"members removed", [&] { library->removeRecords({members.at(2), members.at(3)}); },
                 members.size() - 2},
         }) {
        SCOPED_TRACE(step.what);
        step.change();
        window.refresh();
        EXPECT_EQ(count(), step.count);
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

namespace vesk {
namespace {

using namespace vesk::test;

// Three artists, two albums each, in folders /m/<artist>/<album>; titles
// that sort and search in different ways, and files numbered by name.
QList<LibraryTrackRecord> albumFolders()
{
    const QStringList titles = {"Blue Train", "Alba", "night owl", "Étude", "Zero", "blue moon"};
    const QStringList genres = {"Jazz", "Rock", "Folk"};
    QList<LibraryTrackRecord> tracks;
    int n = 0;
    for (const QString artist : {"Nina", "Ada", "Cole"}) {
        for (const QString album : {"First", "Second"}) {
            for (int track = 1; track <= 4; ++track, ++n) {
                const QString title = titles.at(n % titles.size());
                LibraryTrackRecord r = makeRecord(QStringLiteral("/m/%1/%2/%3 %4.flac").arg(artist, album).arg(track).arg(title),
                    title, artist, album, genres.at(n % genres.size()));
                r.trackNumber = n % 5 == 0 ? std::nullopt : std::optional<qint64>(track);
                r.isFavorite = n % 3 == 0;
                r.playCount = n % 4;
                tracks.append(r);
            }
        }
    }
    return tracks;
}

// The moves of every record under `from` to the same names under `to`.
QList<QPair<QString, LibraryTrackSource>> folderMoves(const MusicLibraryStore& library, const QString& from, const QString& to)
{
    QList<QPair<QString, LibraryTrackSource>> moves;
    for (const LibraryTrackRecord& r : library.tracks()) {
        if (!r.path.startsWith(from + u'/'))
            continue;
        const QString path = to + r.path.mid(from.size());
        moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
    }
    return moves;
}

// What the window shows and what its actions take.
struct Shown {
    QStringList rows;
    QString status;
    QStringList selected;
    QStringList actionRecords;
    QList<LibraryFileFolderEntry> fileFolders;
    qint64 mostPlayed = 0;
    qint64 favorites = 0;

    static Shown of(LibraryWindowViewState& window)
    {
        Shown shown;
        shown.rows = ids(window.shownRecords());
        shown.status = window.statusText();
        shown.selected = ids(window.shownSelectedRecords());
        shown.actionRecords = ids(window.actionRecords());
        shown.fileFolders = window.sidebarSummary().fileFolders;
        shown.mostPlayed = window.sidebarSummary().mostPlayedCount;
        shown.favorites = window.sidebarSummary().favoriteCount;
        return shown;
    }
    friend bool operator==(const Shown&, const Shown&) = default;
};

void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << qPrintable(shown.rows.join(u'\n')) << "\n(" << qPrintable(shown.status) << "; selected "
         << qPrintable(shown.selected.join(u',')) << "; acting on " << shown.actionRecords.size() << "; "
         << shown.fileFolders.size() << " file folders; " << shown.mostPlayed << " played, " << shown.favorites
         << " favourites)";
}

// A window open through a change follows it to what a window opened after
// it shows: the rows in their order, what the search finds, the sidebar's
// counts and folders, and which of the selected records show and are acted
// on, for each kind of change, each view and with or without a selection.
TEST(LibraryWindowViewState, EachKindOfChangeIsFollowedAsAWindowOpenedAfterIt)
{
    const auto edited = [](const QString& id, const std::function<void(LibraryTrackRecord&)>& change) {
        return [id, change](MusicLibraryStore& s) {
            LibraryTrackRecord r = *s.record(id);
            change(r);
            s.applyEditedRecords({r});
        };
    };
    const QString secondOfAda = "/m/Ada/Second/2 Alba.flac";
    struct Change {
        const char* what;
        // Each step is followed by the window before the next.
        QList<std::function<void(MusicLibraryStore&)>> steps;
    };
    const QList<Change> changes = {
        {"an album folder renamed",
            {[](MusicLibraryStore& s) { s.relinkRecords(folderMoves(s, "/m/Ada/First", "/m/Ada/Zebra")); }}},
        {"an artist folder renamed",
            {[](MusicLibraryStore& s) { s.relinkRecords(folderMoves(s, "/m/Nina", "/m/Alba Nina")); }}},
        {"a renamed album folder renamed back (an undo)",
            {[](MusicLibraryStore& s) { s.relinkRecords(folderMoves(s, "/m/Cole/Second", "/m/Cole/Blue Second")); },
                [](MusicLibraryStore& s) { s.relinkRecords(folderMoves(s, "/m/Cole/Blue Second", "/m/Cole/Second")); }}},
        {"an album arriving",
            {[](MusicLibraryStore& s) {
                QList<LibraryTrackSource> album;
                for (int i = 1; i <= 3; ++i) {
                    const QString path = QStringLiteral("/m/Bea/Blue Hour/%1 Song.flac").arg(i);
                    album.append({path, QUrl::fromLocalFile(path), QStringLiteral("Blue %1").arg(i), {}, {}, {}, {}});
                }
                s.noteTracks(album, {});
            }}},
        {"records removed",
            {[&](MusicLibraryStore& s) { s.removeRecords({secondOfAda, "/m/Nina/First/1 Blue Train.flac"}); }}},
        {"the first record removed", {[](MusicLibraryStore& s) { s.removeRecords({s.tracks().first().id}); }}},
        {"the last records removed, one by one",
            {[](MusicLibraryStore& s) { s.removeRecords({s.tracks().last().id}); },
                [](MusicLibraryStore& s) { s.removeRecords({s.tracks().last().id}); }}},
        // An album gone from a watched folder while another arrives, seen
        // by the window at once.
        {"an album removed and another added in one change",
            {[](MusicLibraryStore& s) {
                s.removeRecords(QSet<QString>(
                    {"/m/Ada/First/1 night owl.flac", "/m/Ada/First/2 Étude.flac", "/m/Ada/First/3 Zero.flac",
                        "/m/Ada/First/4 blue moon.flac"}));
                const QString path = "/m/Ada/Zebra/1 Blue.flac";
                s.noteTracks({{path, QUrl::fromLocalFile(path), "Blue", {}, {}, {}, {}}}, {});
                LibraryTrackRecord r = *s.record("/m/Cole/Second/3 Zero.flac");
                r.title = "Aardvark";
                s.applyEditedRecords({r});
                s.removeRecords({"/m/Cole/First/2 blue moon.flac"});
            }}},
        {"a record relinked to a missing one's place",
            {[&](MusicLibraryStore& s) {
                const QString path = "/elsewhere/2 Alba.flac";
                s.relinkRecord(secondOfAda, {path, QUrl::fromLocalFile(path), "Alba", {}, {}, {}, {}});
            }}},
        {"a title edited", {edited(secondOfAda, [](LibraryTrackRecord& r) { r.title = "Aardvark Blues"; })}},
        {"a genre and a track number edited",
            {edited(secondOfAda,
                [](LibraryTrackRecord& r) {
                    r.genre = "Blues";
                    r.trackNumber = 9;
                })}},
    };
    struct View {
        const char* what;
        std::optional<LibrarySidebarSelection> sidebar;
        QString search;
        LibrarySortOption sort = LibrarySortOption::defaultOrder;
        bool ascending = true;
    };
    const QList<View> views = {
        {"all songs", std::nullopt, {}},
        {"all songs searched", std::nullopt, "blue"},
        {"all songs searched for two words", std::nullopt, "ada second"},
        {"by title, descending, searched", std::nullopt, "a", LibrarySortOption::title, false},
        {"by album", std::nullopt, {}, LibrarySortOption::album},
        {"by genre", std::nullopt, {}, LibrarySortOption::genre},
        {"a file folder", LibrarySidebarSelection::fileFolder("/m/Ada"), {}},
        {"a file folder searched", LibrarySidebarSelection::fileFolder("/m/Ada"), "zebra"},
        {"favourites", LibrarySidebarSelection::favorites(), {}},
        {"most played by artist", LibrarySidebarSelection::mostPlayed(), {}, LibrarySortOption::artist},
        {"recently added searched", LibrarySidebarSelection::recentlyAdded(), "blue"},
    };
    const auto open = [](MusicLibraryStore& library, const View& view, const QSet<QString>& selected) {
        auto window = std::make_unique<LibraryWindowViewState>(library);
        window->selectSidebar(view.sidebar);
        window->commitSearch(view.search);
        window->setSortOption(view.sort);
        window->setSortAscending(view.ascending);
        window->setSelectedTrackIDs(selected);
        window->refresh();
        return window;
    };
    for (const Change& change : changes) {
        for (const View& view : views) {
            for (const bool selecting : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2%3")
                                 .arg(change.what, view.what, selecting ? ", with a selection" : "")
                                 .toStdString());
                const auto library = makeLibrary(albumFolders());
                const QSet<QString> selected = selecting
                    ? QSet<QString>{secondOfAda, "/m/Ada/First/1 night owl.flac", "/m/Cole/Second/3 Blue Train.flac"}
                    : QSet<QString>{};
                const auto window = open(*library, view, selected);
                QObject context;
                const auto trail = std::make_shared<LibraryRelinkTrail>();
                LibraryRelinkTrail::follow(trail, *library, &context);
                for (const auto& step : change.steps) {
                    step(*library);
                    window->refresh();
                }
                // The selected records stay selected under the ids the
                // change gave them, as in a window opened after it with them.
                QSet<QString> followed;
                for (const QString& id : selected)
                    followed.insert(trail->followed(id));
                EXPECT_EQ(window->state().selectedTrackIDs, followed);
                const auto fresh = open(*library, view, followed);
                EXPECT_EQ(Shown::of(*window), Shown::of(*fresh));
            }
        }
    }
}

// In a library whose texts are worked out aside, a renamed folder's
// records, or records removed, are followed where the window stands, with
// a search typed: the rows at once, and the file locations, worked out
// aside anew, once that is done; the window then shows what one opened
// after the change shows.
TEST(LibraryWindowViewState, AChangeOfFilesInALargeLibraryIsFollowedAsAWindowOpenedAfterIt)
{
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "removed");
        const auto library = makeLibrary(recordsWorkedOutAside());
        const auto open = [&] {
            auto window = std::make_unique<LibraryWindowViewState>(*library);
            window->commitSearch("song 4077");
            window->refresh();
            return window;
        };
        const auto settled = [](LibraryWindowViewState& window) {
            return waitUntil([&] {
                QCoreApplication::processEvents();
                return !window.isPreparingAside() && window.showsState();
            }, 60s);
        };
        const auto window = open();
        ASSERT_TRUE(settled(*window));
        ASSERT_EQ(window->shownRecords().size(), 11);

        // Song 4077 and its neighbours of the same folder move to another
        // one, or are gone.
        QList<QPair<QString, LibraryTrackSource>> moves;
        QSet<QString> removed;
        for (const qsizetype p : {4071, 4073, 4075, 4077, 4079}) {
            const LibraryTrackRecord& r = library->tracks().at(p);
            const QString path = QStringLiteral("/media/u/Disk/Music/Renamed/%1.flac").arg(p);
            moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
            removed.insert(r.id);
        }
        if (renamed)
            library->relinkRecords(moves);
        else
            library->removeRecords(removed);
        window->refresh();
        EXPECT_TRUE(window->showsState());
        EXPECT_EQ(ids(window->shownRecords()).contains("/media/u/Disk/Music/Renamed/4077.flac"), renamed);
        EXPECT_EQ(window->shownRecords().size(), renamed ? 11 : 10);
        ASSERT_TRUE(settled(*window));

        const auto fresh = open();
        ASSERT_TRUE(settled(*fresh));
        EXPECT_EQ(Shown::of(*window), Shown::of(*fresh));
        const auto& folders = window->sidebarSummary().fileFolders;
        const auto odd = std::find_if(folders.cbegin(), folders.cend(),
            [](const LibraryFileFolderEntry& folder) { return folder.path == "/media/u/Disk/Music/Odd"; });
        ASSERT_NE(odd, folders.cend());
        EXPECT_EQ(odd->directCount, qsizetype(LibraryWindowViewState::kPreparedAsideRecords / 2 - 5));
        EXPECT_EQ(std::any_of(folders.cbegin(), folders.cend(), [](const LibraryFileFolderEntry& folder) {
            return folder.path == "/media/u/Disk/Music/Renamed" && folder.directCount == 5;
        }), renamed);
    }
}

// In a large library, a change of more records than are followed one by
// one (an organizer's move of every file, a batch edit of thousands), or
// one that a smart playlist's members must be worked out anew for (an
// album arriving), keeps the rows shown, acting on none of them, while the
// rows of the records now are worked out aside; then the window shows what
// one opened after the change shows, the selection followed to the
// records' new ids. Each view: sorted with a selection, searched, a manual
// and a smart playlist.
TEST(LibraryWindowViewState, AChangeOfEveryRecordInALargeLibraryIsWorkedOutAside)
{
    struct Change {
        const char* what;
        std::function<void(MusicLibraryStore&)> make;
        // Whether only a smart playlist's rows wait: the others follow the
        // change at once.
        bool waitsOnlyInASmartPlaylist = false;
    };
    const QList<Change> changes = {
        {"an album arriving",
            [](MusicLibraryStore& s) {
                QList<LibraryTrackSource> album;
                for (int i = 1; i <= 12; ++i) {
                    const QString path = QStringLiteral("/media/u/Disk/Music/New/%1 Song 7%1.flac").arg(i);
                    album.append({path, QUrl::fromLocalFile(path), QStringLiteral("Song 7%1").arg(i), {}, {}, {}, {}});
                }
                s.noteTracks(album, {});
                QList<LibraryTrackRecord> rated;
                for (qsizetype p = s.tracks().size() - 12; p < s.tracks().size(); ++p) {
                    rated.append(s.tracks().at(p));
                    rated.last().rating = 80;
                }
                s.applyEditedRecords(rated);
            },
            true},
        {"every file moved",
            [](MusicLibraryStore& s) {
                QList<QPair<QString, LibraryTrackSource>> moves;
                for (const LibraryTrackRecord& r : s.tracks()) {
                    const QString path = QString(r.path).replace("/Music/", "/Organized/");
                    moves.append({r.id, LibraryTrackSource{path, QUrl::fromLocalFile(path), r.title, {}, {}, {}, {}}});
                }
                s.relinkRecords(moves);
            }},
        {"six thousand records edited",
            [](MusicLibraryStore& s) {
                QList<LibraryTrackRecord> edits;
                for (qsizetype p = 0; p < 6000; ++p) {
                    LibraryTrackRecord r = s.tracks().at(p * 7);
                    r.genre = "Blues";
                    r.title = QStringLiteral("Edited %1").arg(p);
                    r.rating = 80;
                    edits.append(r);
                }
                s.applyEditedRecords(edits);
            }},
    };
    QList<LibraryTrackRecord> tracks = recordsWorkedOutAside();
    QList<QString> members;
    for (qsizetype p = 3; p < tracks.size(); p += 11)
        members.append(tracks.at(p).id);
    const SavedPlaylist mix = makePlaylist("Mix", members);
    SavedPlaylist liked = makePlaylist("Liked", {}, std::nullopt, SavedPlaylistKind::smart);
    liked.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan, "60"},
        SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "7"}};
    struct View {
        const char* what;
        std::optional<LibrarySidebarSelection> sidebar;
        QString search;
        LibrarySortOption sort = LibrarySortOption::defaultOrder;
    };
    const QList<View> views = {
        {"all songs by title", std::nullopt, {}, LibrarySortOption::title},
        {"all songs searched", std::nullopt, "song 40"},
        {"a manual playlist by artist", LibrarySidebarSelection::playlist(mix.id), {}, LibrarySortOption::artist},
        {"a smart playlist", LibrarySidebarSelection::playlist(liked.id), {}},
    };
    const auto settled = [](LibraryWindowViewState& window) {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return !window.isPreparingAside() && window.showsState();
        }, 60s);
    };
    for (const Change& change : changes) {
        for (const View& view : views) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(change.what, view.what).toStdString());
            const auto library = makeLibrary(tracks, {mix, liked});
            const auto open = [&](const QSet<QString>& selected) {
                auto window = std::make_unique<LibraryWindowViewState>(*library);
                window->selectSidebar(view.sidebar);
                window->commitSearch(view.search);
                window->setSortOption(view.sort);
                window->setSelectedTrackIDs(selected);
                window->refresh();
                return window;
            };
            const QSet<QString> selected{tracks.at(4073).id, tracks.at(4081).id, tracks.at(14).id};
            const auto window = open(selected);
            ASSERT_TRUE(settled(*window));
            const QStringList before = ids(window->shownRecords());

            QObject context;
            const auto trail = std::make_shared<LibraryRelinkTrail>();
            LibraryRelinkTrail::follow(trail, *library, &context);
            change.make(*library);
            window->refresh();
            const bool smart = view.sidebar && view.sidebar->id == liked.id;
            if (!change.waitsOnlyInASmartPlaylist || smart) {
                EXPECT_FALSE(window->showsState());
                EXPECT_EQ(ids(window->shownRecords()), before);
                EXPECT_TRUE(window->actionRecords().isEmpty());
                EXPECT_TRUE(window->shownSelectedRecords().isEmpty());
            } else {
                EXPECT_TRUE(window->showsState());
            }
            ASSERT_TRUE(settled(*window));

            QSet<QString> followed;
            for (const QString& id : selected)
                followed.insert(trail->followed(id));
            EXPECT_EQ(window->state().selectedTrackIDs, followed);
            const auto fresh = open(followed);
            ASSERT_TRUE(settled(*fresh));
            EXPECT_EQ(Shown::of(*window), Shown::of(*fresh));
        }
    }
}

} // namespace
} // namespace vesk
