/*
 * Checks which records the library window lists, and in which order, for a given sidebar
 * selection, sort, search and column browser state. A test builds a library from made-up records,
 * fills a window state and takes a snapshot, either computed from scratch or through the cache,
 * which compares keys made from the state and the library's revision. Results are compared as
 * lists of titles, so the titles within a fixture have to differ. Several tests also work the list
 * out record by record with the shared rules, so that the fast way and the plain way must agree.
 */
#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/LibraryDetailSnapshot.h"
#include "library/LibraryAlbumPlayOrder.h"
#include "library/browse/LibraryRecordOrder.h"
#include "library/browse/LibraryRecordSearch.h"

#include "core/icu/IcuCollation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk {
namespace {

using namespace vesk::test;

QStringList titlesOf(const LibraryTrackRecordView& records)
{
    QStringList titles;
    for (const LibraryTrackRecord& record : records)
        titles.append(record.title);
    return titles;
}

// Starts with empty columns on every call, so a result cannot lean on what an earlier call worked
// out. The key takes the revision from the library as it is now.
QStringList shown(const MusicLibraryStore& library, const LibraryWindowState& state)
{
    LibraryRecordColumns columns;
    return titlesOf(LibraryDetailSnapshot::compute(
        library, LibraryDetailRecordsCacheKey::of(state, library.revision()), columns)
                        .displayedRecords);
}

// Fixed days in one month and in UTC, so that a higher number is a later time whatever the
// machine's time zone.
QDateTime at(int day)
{
    return QDateTime(QDate(2024, 3, day), QTime(9, 0), Qt::UTC);
}

// Five records whose fields pull each sort a different way.
QList<LibraryTrackRecord> sortingFixture()
{
    // The titles delta and Delta further down differ only in case: the locale order treats them as
    // equal, while an exact comparison still tells the two records apart.
    LibraryTrackRecord a = makeRecord("/home/u/Music/x/a.flac", "beta", "Zappa", "Ölbum", "rock");
    a.trackNumber = 3;
    // Lies above the highest rating of 5 on purpose; it has to tie with the 5 of the next record.
    a.rating = 7;
    a.year = 1999;
    a.bpm = 120;
    // The same count as the next record, which has no last play, so the order of the two under
    // Most Played rests on the date below.
    a.playCount = 4;
    a.lastPlayed = at(3);
    a.dateAdded = at(5);
    a.composer = "Mozart";
    a.originalReleaseDate = QStringLiteral("1999-05-01");
    LibraryTrackRecord b = makeRecord("/home/u/Music/x/b.mp3", "Alpha", "abba", "album", "Rock");
    b.trackNumber = 1;
    b.discNumber = 2;
    b.rating = 5;
    b.playCount = 4;
    b.dateAdded = at(1);
    // Moves this record from the front to the end when sorting by title, although its shown title
    // is Alpha.
    b.sortTitle = QStringLiteral("Omega");
    // Differs from the artist, so the standard order files this record under V and not beside the
    // other abba record.
    b.albumArtist = QStringLiteral("Various");
    LibraryTrackRecord c = makeRecord("/home/u/Music/y/c.wav", "gamma", "Émile", "Caves", "jazz");
    c.rating = -2;
    c.year = 1970;
    c.bpm = 90;
    c.dateAdded = at(9);
    c.lastPlayed = at(1);
    c.composer = "bach";
    LibraryTrackRecord d = makeRecord("/home/u/Music/y/d.mp3", "delta", "abba", "Zoo", "");
    d.trackNumber = 2;
    d.discNumber = 1;
    d.rating = 3;
    d.playCount = 9;
    // The same day as the first record, so Recently Added has a tie to settle.
    d.dateAdded = at(5);
    LibraryTrackRecord e = makeRecord("/home/u/Music/e.ogg", "Delta", "Émile", "", "pop");
    e.year = 2001;
    e.dateAdded = at(2);
    return {a, b, c, d, e};
}

TEST(LibraryDetailRecords, EverySortOptionBothWaysAgreesWithTheRecordComparison)
{
    const auto library = makeLibrary(sortingFixture());
    LibraryWindowState state;
    // Gives a base order that differs from the order of the fixture, so records that tie in a sort
    // show whether the base was kept.
    state.sidebarSelection = LibrarySidebarSelection::recentlyAdded();
    // Taken before the loop touches the sort fields, because the default order is what the other
    // sorts start from.
    const QStringList base = shown(*library, state);
    for (const LibrarySortOption option : allLibrarySortOptions()) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(rawValue(option).toStdString() + (ascending ? " ascending" : " descending"));
            // The rule written out record by record, over the same base order.
            QList<LibraryTrackRecord> expected;
            for (const QString& title : base)
                expected.append(*std::find_if(library->tracks().cbegin(), library->tracks().cend(),
                    [&](const LibraryTrackRecord& r) { return r.title == title; }));
            // The default order has no comparison of its own: the base is the expected list in
            // both directions.
            if (option != LibrarySortOption::defaultOrder) {
                // Has to be stable: delta and Delta are equal by title too, and then only their
                // order in the base decides.
                std::stable_sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
                    const int c = LibraryRecordOrder::compare(x, y, option);
                    if (c != 0)
                        return ascending ? c < 0 : c > 0;
                    // Stands outside the choice of direction, so equal records run by ascending
                    // title even in a descending sort.
                    return IcuCollation::compare(x.title, y.title) < 0;
                });
            }
            QStringList expectedTitles;
            for (const auto& r : expected)
                expectedTitles.append(r.title);
            state.sortOption = option;
            state.sortAscending = ascending;
            EXPECT_EQ(shown(*library, state), expectedTitles);
        }
    }
}

TEST(LibraryDetailRecords, SortEdgeCases)
{
    const auto library = makeLibrary(sortingFixture());
    LibraryWindowState state;
    struct Case {
        LibrarySortOption option;
        bool ascending;
        QStringList titles;
    };
    // In the first case Alpha is track 1 of disc 2 and delta is track 2 of disc 1, so by track
    // number alone Alpha comes first; the disc is not looked at. The two records without a number,
    // Delta and gamma, fall back to their titles.
    const Case cases[] = {
        // Records without a track number come first.
        {LibrarySortOption::trackNumber, true, {"Delta", "gamma", "Alpha", "delta", "beta"}},
        // Z before A; one artist's records keep their titles ascending.
        {LibrarySortOption::artist, false, {"beta", "Delta", "gamma", "Alpha", "delta"}},
        // Ratings 7 and 5 tie at 5 and fall back to the title; -2 is unrated.
        {LibrarySortOption::rating, true, {"Delta", "gamma", "delta", "Alpha", "beta"}},
        // The tie-break by title stays ascending when sorting descending.
        {LibrarySortOption::rating, false, {"Alpha", "beta", "delta", "Delta", "gamma"}},
        // The sort title counts, not the stored title.
        {LibrarySortOption::title, true, {"beta", "delta", "Delta", "gamma", "Alpha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.option).toStdString());
        state.sortOption = c.option;
        state.sortAscending = c.ascending;
        const QStringList titles = shown(*library, state);
        if (c.option == LibrarySortOption::title || c.option == LibrarySortOption::rating) {
            // "delta" and "Delta" compare equal in the locale order; their
            // order follows the base.
            QStringList folded = titles, expected = c.titles;
            for (QString& t : folded) t = t.toLower();
            for (QString& t : expected) t = t.toLower();
            EXPECT_EQ(folded, expected);
        } else {
            // For these sorts the two deltas stand apart by their values, so the exact case of the
            // titles can be checked as well.
            EXPECT_EQ(titles, c.titles);
        }
    }
}

// An album opened from a folder, whose records hold no numbers of their
// own, goes as it plays and is named (the art wall, organizing, sync): by
// the number its record, its CUE track or its file name gives, none first;
// in the default order and sorted by album either way, where another
// artist's album of the same name stays whole. A record given a number
// later takes its place at once.
TEST(LibraryDetailRecords, AnAlbumGoesAsItPlays)
{
    // Puts each file at /m/artist/album/name and takes the title from the name without its last
    // extension, so 02.Frost.flac becomes 02.Frost. Without a number given, the record leaves it
    // to the file name.
    const auto make = [](const char* album, const char* name, std::optional<qint64> number = {},
                          const char* artist = "Yan") {
        const QString file = QString::fromUtf8(name);
        const QString folder = u'/' + QString::fromUtf8(artist) + u'/' + QString::fromUtf8(album);
        LibraryTrackRecord r = makeRecord(QStringLiteral("/m") + folder + u'/' + file, file.section(u'.', 0, -2),
            QString::fromUtf8(artist), QString::fromUtf8(album));
        r.trackNumber = number;
        return r;
    };
    LibraryTrackRecord cue = make("Seasons", "Live.flac");
    // Only the id is changed, so the number 7 can come from nowhere but the CUE part; the file
    // name Live holds none.
    cue.id = cue.path + QStringLiteral("#cue=7:420.000");
    // Library order is no order here.
    const QList<LibraryTrackRecord> tracks = {make("Seasons", "10 Bloom.flac"), make("Seasons", "Zed.flac"),
        make("Seasons", "12 Angry Men.flac"), make("Autumn", "2 b.flac"), make("Seasons", "4_y.flac"), cue,
        make("Seasons", "2 Thaw.flac"), make("Seasons", "11 Own.flac", 5), make("Seasons", "3-x.flac"),
        make("Autumn", "1 a.flac"), make("Seasons", "1 Other.flac", std::nullopt, "Ada"),
        make("Seasons", "02.Frost.flac")};
    const QStringList autumn = {"1 a", "2 b"};
    const QStringList other = {"1 Other"};
    // Zed has no number and leads. Both 2 Thaw and 02.Frost read as 2, 11 Own goes by its stored 5
    // and not by the 11 in its name, Live by its CUE track 7, and 10 comes after 7 because numbers
    // are compared and not text.
    const QStringList seasons
        = {"Zed", "2 Thaw", "02.Frost", "3-x", "4_y", "11 Own", "Live", "10 Bloom", "12 Angry Men"};
    // The shared rule puts Seasons the same way.
    QList<LibraryTrackRecord> seasonsRecords;
    // Holds positions in the list above; the sort moves these and leaves the records where they
    // are.
    QList<qsizetype> playOrder;
    for (const LibraryTrackRecord& r : tracks) {
        // The artist is needed too, because Ada has an album of the same name that must not mix
        // with this one.
        if (r.album == QLatin1String("Seasons") && r.artist == QLatin1String("Yan")) {
            playOrder.append(seasonsRecords.size());
            seasonsRecords.append(r);
        }
    }
    LibraryAlbumPlayOrder::sortIndexes(seasonsRecords, playOrder);
    QStringList played;
    for (const qsizetype i : std::as_const(playOrder))
        played.append(seasonsRecords.at(i).title);
    // Stops here if the shared rule disagrees, since the list is the expected value for the cases
    // below.
    ASSERT_EQ(played, seasons);

    const auto library = makeLibrary(tracks);
    struct Case {
        const char* what;
        std::optional<LibrarySidebarSelection> selection;
        LibrarySortOption option;
        bool ascending;
        QStringList titles;
    };
    for (const Case& c : {
             // All songs go by artist first, so Ada leads and Yan's Autumn precedes his Seasons.
             // Sorted by album, Autumn leads and the two albums named Seasons follow with Ada
             // first; descending puts Autumn last but still keeps Ada before Yan and the tracks in
             // playing order.
             Case{"all songs", std::nullopt, LibrarySortOption::defaultOrder, true, other + autumn + seasons},
             Case{"a file folder", LibrarySidebarSelection::fileFolder("/m/Yan/Seasons"),
                 LibrarySortOption::defaultOrder, true, seasons},
             Case{"by album", std::nullopt, LibrarySortOption::album, true, autumn + other + seasons},
             // Only the albums turn round.
             Case{"by album, descending", std::nullopt, LibrarySortOption::album, false, other + seasons + autumn},
             Case{"recently added by album", LibrarySidebarSelection::recentlyAdded(), LibrarySortOption::album,
                 true, autumn + other + seasons},
         }) {
        LibraryWindowState state;
        state.sidebarSelection = c.selection;
        state.sortOption = c.option;
        state.sortAscending = c.ascending;
        EXPECT_EQ(shown(*library, state), c.titles) << c.what;
    }

    // With 11 as its number Zed goes between 10 Bloom and 12 Angry Men. The file 11 Own stays
    // where it was, since its stored number is 5.
    const QStringList zedEleventh
        = {"2 Thaw", "02.Frost", "3-x", "4_y", "11 Own", "Live", "10 Bloom", "Zed", "12 Angry Men"};
    // All Songs takes the record back at its new place in the standard
    // order; Recently Added sorted by album moves it alone in the sort.
    for (const bool allSongs : {true, false}) {
        SCOPED_TRACE(allSongs);
        // A new library for each round, because the edit below changes it and the second round
        // needs Zed without a number again.
        const auto edited = makeLibrary(tracks);
        LibraryRecordColumns columns;
        LibraryDetailRecordsCache cache;
        LibraryWindowState state;
        if (!allSongs) {
            state.sidebarSelection = LibrarySidebarSelection::recentlyAdded();
            state.sortOption = LibrarySortOption::album;
        }
        // Fills the cache with the list before the edit, which the second snapshot can then start
        // from.
        cache.snapshot(*edited, state, columns);
        LibraryTrackRecord zed = *edited->record(QStringLiteral("/m/Yan/Seasons/Zed.flac"));
        zed.trackNumber = 11;
        edited->applyEditedRecords({zed});
        EXPECT_EQ(titlesOf(cache.snapshot(*edited, state, columns).displayedRecords),
            (allSongs ? other + autumn : autumn + other) + zedEleventh);
        // A full rebuild would give the same titles, so this checks separately that the cache
        // followed the edit from its earlier list.
        EXPECT_TRUE(cache.lastWasFollowed());
    }
}

TEST(LibraryDetailRecords, EverySidebarSelection)
{
    QList<LibraryTrackRecord> tracks = sortingFixture();
    tracks[0].isFavorite = true;
    tracks[2].isFavorite = true;
    // The folder name begins with the same letters as /home/u/Music. The record must not show up
    // under that folder, so a match has to end at a path separator.
    tracks.append(makeRecord("/home/u/Music2/f.mp3", "phi"));
    tracks.append(makeRecord("/a.mp3", "root"));
    // Playlists stand in library order, grouped by folder id: fixed ids
    // put the playlist of Top first.
    PlaylistFolder top = makeFolder("Top");
    top.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    PlaylistFolder inner = makeFolder("Inner", top.id);
    inner.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
    // Shares the first track with the playlist below, so the folder Top, which holds both through
    // its subfolder, would list beta twice if repeats were kept.
    SavedPlaylist first = makePlaylist("First", {tracks[3].id, tracks[0].id}, top.id);
    SavedPlaylist second = makePlaylist("Second", {tracks[0].id, tracks[1].id}, inner.id);
    // The expected list of the folder Top depends on this order of ids, so the test stops if it
    // does not hold.
    ASSERT_LT(top.id, inner.id);
    // Lies in no folder, so its track Delta must be missing from both folder lists.
    SavedPlaylist loose = makePlaylist("Loose", {tracks[4].id});
    // The playlists are handed over in another order than the one expected back, so the result
    // cannot just repeat the input.
    const auto library = makeLibrary(tracks, {second, loose, first}, {top, inner});
    struct Case {
        std::optional<LibrarySidebarSelection> selection;
        QStringList titles;
    };
    // In the standard order Alpha stands between gamma and beta because its album artist Various
    // counts, not its artist abba. Most Played starts with 9 plays, then the two records with 4,
    // and leaves out those with no plays. A slash at the end of a folder path makes no difference,
    // and an unknown playlist or folder id gives an empty list.
    const Case cases[] = {
        {std::nullopt, {"phi", "root", "delta", "Delta", "gamma", "Alpha", "beta"}},
        {LibrarySidebarSelection::allSongs(), {"phi", "root", "delta", "Delta", "gamma", "Alpha", "beta"}},
        {LibrarySidebarSelection::recentlyAdded(), {"gamma", "beta", "delta", "Delta", "Alpha", "phi", "root"}},
        // Equal plays: the later last play first, never played last.
        {LibrarySidebarSelection::mostPlayed(), {"delta", "beta", "Alpha"}},
        {LibrarySidebarSelection::favorites(), {"beta", "gamma"}},
        {LibrarySidebarSelection::fileFolder("/home/u/Music"), {"delta", "Delta", "gamma", "Alpha", "beta"}},
        {LibrarySidebarSelection::fileFolder("/home/u/Music/y/"), {"delta", "gamma"}},
        {LibrarySidebarSelection::fileFolder("/"), {"phi", "root", "delta", "Delta", "gamma", "Alpha", "beta"}},
        // The whole subtree, playlists in library order, each record once.
        {LibrarySidebarSelection::folder(top.id), {"delta", "beta", "Alpha"}},
        {LibrarySidebarSelection::folder(inner.id), {"beta", "Alpha"}},
        {LibrarySidebarSelection::playlist(first.id), {"delta", "beta"}},
        {LibrarySidebarSelection::playlist(QUuid::createUuid()), {}},
        {LibrarySidebarSelection::folder(QUuid::createUuid()), {}},
    };
    for (const Case& c : cases) {
        // Prints -1 for no selection, which lists the same records as All Songs.
        SCOPED_TRACE(c.selection ? int(c.selection->kind) : -1);
        LibraryWindowState state;
        state.sidebarSelection = c.selection;
        EXPECT_EQ(shown(*library, state), c.titles);
    }
}

TEST(LibraryDetailRecords, SearchMatchesFoldedFieldsAndAdjacentWords)
{
    LibraryTrackRecord abbey = makeRecord("/m/1.flac", "Abbey Road", "The Beatles");
    LibraryTrackRecord road = makeRecord("/m/2.flac", "Road Abbey", "Someone");
    // Abbey ends the title and Road begins the artist, so the search for both words finds this
    // record across the border of two fields. Road Abbey is not found, because the words stand the
    // other way round.
    LibraryTrackRecord live = makeRecord("/m/3.flac", "Live at the Abbey", "Road Crew");
    LibraryTrackRecord accent = makeRecord("/m/4.mp3", "Song", "Béla Fleck");
    // Written in full-width letters, which the search folds to plain ones, just as it drops the
    // accent in the artist's name.
    accent.comment = QStringLiteral("ｗｉｄｅ note");
    // The only mp3 here is in the folder name, so finding this record shows that the whole path is
    // searched and not just the extension.
    LibraryTrackRecord plain = makeRecord("/m/mp3s/5.ogg", "Other", "Nobody");
    const auto library = makeLibrary({abbey, road, live, accent, plain});
    struct Case {
        QString search;
        QStringList titles;
    };
    const Case cases[] = {
        {"  BELA  ", {"Song"}},
        {"abbey road", {"Abbey Road", "Live at the Abbey"}},
        {"mp3", {"Song", "Other"}},
        {"wide", {"Song"}},
        {"   ", {"Abbey Road", "Road Abbey", "Live at the Abbey", "Song", "Other"}},
        {"nothing here", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        LibraryWindowState state;
        // Keeps these records in library order, which the direct check below needs, because it
        // walks the library's own list and compares with the same titles.
        state.sidebarSelection = LibrarySidebarSelection::recentlyAdded();
        state.searchText = c.search;
        EXPECT_EQ(shown(*library, state), c.titles);
        // The record-by-record rule agrees.
        const QString query = LibraryRecordSearch::queryKey(c.search);
        // A search of blanks leaves an empty key and narrows nothing, so there is no rule to ask
        // record by record.
        if (!query.isEmpty()) {
            QStringList direct;
            for (const LibraryTrackRecord& r : library->tracks())
                if (LibraryRecordSearch::matches(r, query))
                    direct.append(r.title);
            EXPECT_EQ(direct, c.titles);
        }
    }
}

TEST(LibraryDetailRecords, ColumnBrowserListsAndPicks)
{
    QList<LibraryTrackRecord> tracks = {
        makeRecord("/m/1.mp3", "one", "Ann", "A1", "Rock"),
        makeRecord("/m/2.mp3", "two", "Bob", "B1", "rock"),
        makeRecord("/m/3.mp3", "three", "Cid", "C1", "Jazz"),
        makeRecord("/m/4.mp3", "four", "Ann", "A2", "Jazz"),
        makeRecord("/m/5.mp3", "five", "Ann", "", ""),
    };
    // The artist column must still list Ann for this track: it goes by the artist and not by the
    // album artist.
    tracks[0].albumArtist = QStringLiteral("Someone Else");
    const auto library = makeLibrary(tracks);
    LibraryRecordColumns columns;
    LibraryWindowState state;
    state.sidebarSelection = LibrarySidebarSelection::recentlyAdded();
    state.showsColumnBrowser = true;
    // Reads the state and the revision anew at each call, so a change to the state shows in the
    // next snapshot.
    auto snapshot = [&] {
        return LibraryDetailSnapshot::compute(*library, LibraryDetailRecordsCacheKey::of(state, library->revision()), columns);
    };
    auto s = snapshot();
    ASSERT_TRUE(s.columnBrowser);
    // Jazz, Rock and rock: spellings that differ in case are separate entries, and the empty genre
    // of the last track is not listed.
    EXPECT_EQ(s.columnBrowser->genres.size(), 3);
    EXPECT_EQ(s.columnBrowser->genres.first(), "Jazz");
    EXPECT_TRUE(s.columnBrowser->genres.contains("rock") && s.columnBrowser->genres.contains("Rock"));
    EXPECT_EQ(s.columnBrowser->artists, QStringList({"Ann", "Bob", "Cid"}));

    // Leaves three by Cid and four by Ann, hence the two artists and two albums expected below;
    // the search for four then drops Cid's record from the list but not from the columns.
    state.pickGenre(QStringLiteral("Jazz"));
    state.searchText = QStringLiteral("four");
    s = snapshot();
    // Picks narrow the artists and albums, never the genres; the search
    // narrows only the records.
    EXPECT_EQ(s.columnBrowser->genres.size(), 3);
    EXPECT_EQ(s.columnBrowser->artists, QStringList({"Ann", "Cid"}));
    EXPECT_EQ(s.columnBrowser->albums, QStringList({"A2", "C1"}));
    EXPECT_EQ(titlesOf(s.displayedRecords), QStringList({"four"}));

    state.searchText.clear();
    state.pickGenre(QStringLiteral("Rock"));
    // The track two has the genre rock in small letters and stays out, so a pick matches the exact
    // spelling.
    EXPECT_EQ(titlesOf(snapshot().displayedRecords), QStringList({"one"}));
    state.pickArtist(QStringLiteral("Ann"));
    state.pickAlbum(QStringLiteral("A1"));
    // Picking a genre drops the artist and album picked before. Kept, they would leave an empty
    // list here, because the album A1 has no Jazz.
    state.pickGenre(QStringLiteral("Jazz"));
    EXPECT_FALSE(state.selectedBrowserArtist);
    EXPECT_FALSE(state.selectedBrowserAlbum);

    // Hidden, the picks narrow nothing and the lists are gone; shown again
    // they apply.
    state.showsColumnBrowser = false;
    s = snapshot();
    EXPECT_FALSE(s.columnBrowser);
    EXPECT_EQ(s.displayedRecords.size(), 5);
    state.showsColumnBrowser = true;
    // The pick of Jazz was kept while the browser was hidden and gives the tracks three and four
    // again.
    EXPECT_EQ(snapshot().displayedRecords.size(), 2);
}

TEST(LibraryDetailRecords, CacheIsReusedOnlyForAnEqualKey)
{
    const auto library = makeLibrary(sortingFixture());
    LibraryRecordColumns columns;
    LibraryDetailRecordsCache cache;
    LibraryWindowState state;
    cache.snapshot(*library, state, columns);
    EXPECT_FALSE(cache.lastWasReused());
    // The steps share one state, library and cache and build on each other, so moving one changes
    // what the later ones test.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool reused;
    };
    // The key leaves out what cannot change the list: the direction in the default order, a pick
    // while the browser is hidden, and the selected tracks. Showing the browser then brings the
    // earlier pick into play and forces a new list. A new folder matters only once a playlist is
    // selected, which is why the same kind of change is reused in one step and not in the last.
    const Step steps[] = {
        {"nothing", [] {}, true},
        {"direction in default order", [&] { state.sortAscending = false; }, true},
        {"title order", [&] { state.sortOption = LibrarySortOption::title; }, false},
        {"direction in title order", [&] { state.sortAscending = true; }, false},
        {"pick while hidden", [&] { state.pickGenre(QStringLiteral("rock")); }, true},
        {"browser shown", [&] { state.showsColumnBrowser = true; }, false},
        {"selection", [&] { state.selectedTrackIDs.insert(QStringLiteral("x")); }, true},
        {"library change", [&] { library->setFavorite(true, library->tracks().first().id); }, false},
        {"search", [&] { state.searchText = QStringLiteral("a"); }, false},
        // The records' lists do not read the playlists and folders.
        {"new folder", [&] { library->createFolder(QStringLiteral("F"), std::nullopt); }, true},
        {"new playlist",
            [&] {
                library->addPlaylist(QStringLiteral("P"), std::nullopt, SavedPlaylistKind::manual, {}, {}, true, {},
                    {}, {});
            },
            true},
        {"playlist selected",
            [&] { state.sidebarSelection = LibrarySidebarSelection::playlist(library->playlists().first().id); },
            false},
        {"another folder while a playlist is selected",
            [&] { library->createFolder(QStringLiteral("G"), std::nullopt); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        cache.snapshot(*library, state, columns);
        // Tells whether the snapshot just taken came from the cache, so it has to be read before
        // the next step takes another.
        EXPECT_EQ(cache.lastWasReused(), step.reused);
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

using namespace vesk::test;

// What is worked out aside for a large library equals what the library
// gives itself.
TEST(LibraryDetailRecords, SmartMembersWorkedOutAsideEqualTheLibrarys)
{
    QList<LibraryTrackRecord> tracks = sortingFixture();
    tracks[1].playCount = 3;
    SavedPlaylist byTitle = makePlaylist("Titles", {}, std::nullopt, SavedPlaylistKind::smart);
    // Matches beta, delta and Delta, so the playlist has members although it was made without any
    // track ids.
    byTitle.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "ta"}};
    SavedPlaylist sorted = byTitle;
    // The copy needs an id of its own, because the members are looked up by playlist id below.
    sorted.id = QUuid::createUuid();
    sorted.name = "Sorted";
    sorted.smartSortField = SmartPlaylistSortField::playCount;
    sorted.smartSortAscending = false;
    // Of the three matches only the two most played remain, delta with 9 and beta with 4. Limiting
    // before sorting could keep the wrong two.
    sorted.smartLimit = 2;
    const auto library = makeLibrary(tracks, {byTitle, sorted});
    LibraryRecordColumns columns;
    // Has to come first: the columns must hold the library's current tracks before the rules can
    // be worked out on them.
    columns.follow(library->revision(), library->tracks());
    columns.prepareSmartMembers(library->folders(), library->playlists(), [] { return false; });
    for (const SavedPlaylist& playlist : library->playlists()) {
        SCOPED_TRACE(playlist.name.toStdString());
        ASSERT_TRUE(columns.smartMembers(playlist.id));
        // Compares positions in order, so a difference in sorting fails as well as a difference in
        // members.
        EXPECT_EQ(*columns.smartMembers(playlist.id), library->records(playlist).positions());
        // Two empty lists would also be equal, so this makes sure that the rules matched
        // something.
        EXPECT_FALSE(columns.smartMembers(playlist.id)->isEmpty());
    }
}

} // namespace
} // namespace vesk
