/*
 * Checks how playlists resolve to track positions: rule matching, sorting, limits, manual member
 * lists, folder names and cancellation. Two fixed records, one full and one nearly empty, go
 * through a table of single rules, while the later tests build small lists whose expected
 * positions can be worked out by hand. The helpers holds and membersOf hide the preparation the
 * resolver needs: rules are prepared before they are matched, and members are looked up through an
 * index from id to position. Results are positions in the record list, not ids, so the order in
 * which a test appends its records matters.
 */
#include "LibraryTestData.h"

#include <library/LibraryPlaylistMembershipResolver.h>
#include <library/LibraryNormalization.h>

#include <core/VeskTaskContext.h>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
namespace R = vesk::LibraryPlaylistMembershipResolver;
using F = SmartPlaylistField;
using C = SmartPlaylistComparison;

namespace {

// The accent in the title and the full-width letters in the artist are there on purpose: the table
// finds them with "CAFE" and "blue", so matching must ignore accents, width and case. Change a
// value here only together with the rows that read it.
LibraryTrackRecord richRecord()
{
    LibraryTrackRecord r = makeRecord(QStringLiteral("/m/cafe.flac"), QStringLiteral("Café au lait"), QStringLiteral("Ｂｌｕｅ Band"));
    r.albumArtist = QStringLiteral("Album Artist");
    r.album = QStringLiteral("Morning");
    r.genre = QStringLiteral("Jazz");
    r.composer = QStringLiteral("Composer");
    r.lyricist = QStringLiteral("Writer");
    r.work = QStringLiteral("Suite");
    r.movement = QStringLiteral("Allegro");
    r.comment = QStringLiteral("Live take");
    r.lyrics = QStringLiteral("la la");
    r.originalReleaseDate = QStringLiteral("1959");
    r.barcode = QStringLiteral("0123");
    r.fileFormat = QStringLiteral("FLAC");
    r.year = 7;
    r.trackNumber = 3;
    r.discNumber = 2;
    r.bpm = 120;
    // Lies above the rating scale: the table expects the rule value 5 to equal it, so stored
    // ratings are capped at 5 before comparing.
    r.rating = 9;
    r.playCount = 12;
    r.dateAdded = utc(2024, 5, 1, 12);
    r.lastPlayed = utc(2024, 6, 1, 12);
    r.isFavorite = true;
    return r;
}

// The counterpart that sets few fields, so that rules meet missing text, numbers and dates. No
// last play is set, which is why neither the before nor the after rule on lastPlayed holds for it.
LibraryTrackRecord bareRecord()
{
    LibraryTrackRecord r = makeRecord(QStringLiteral("/m/bare.mp3"), QStringLiteral("Bare"), QStringLiteral("Nobody"));
    // Below the scale: the table expects it to equal 0, the lower end of the range.
    r.rating = -2;
    r.fileFormat = QStringLiteral("MP3");
    r.dateAdded = utc(2020, 1, 1);
    return r;
}

// Runs one rule on one record. The rule value is parsed in prepare, so a value that can't be read
// shows up here as a plain true or false and not as an error.
bool holds(F field, C comparison, const QString& value, const LibraryTrackRecord& record,
    const QString& folderNames = {})
{
    const QList<R::PreparedRule> prepared = R::prepare({makeRule(field, comparison, value)});
    return R::matches(prepared[0], record, folderNames);
}

// Resolves a playlist to positions in the given records. The index is keyed by canonical id, so an
// id spelled with decomposed letters is still found. The result is dereferenced unchecked, which
// relies on the last argument: false turns off the cancellation check that could make members
// fail.
QList<qint64> membersOf(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryFolderNamesMap& folderNames = {})
{
    LibraryTrackIndex index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index.insert(LibraryNormalization::canonicalID(records[i].id), i);
    return *R::members(playlist, records, index, folderNames, false);
}

} // namespace

TEST(SmartPlaylistRules, EachFieldAndComparison)
{
    const LibraryTrackRecord rich = richRecord();
    const LibraryTrackRecord bare = bareRecord();
    // For example, at UTC+2 this midnight is 22:00 UTC on 30 April, so the rich record, added at
    // noon UTC on 1 May, counts as added after it. The expectation is computed from the system
    // time zone because the test must hold wherever it runs.
    const QString localMidnight = QStringLiteral("2024-05-01");
    // A plain date means local midnight of that day.
    const bool addedBeforeLocalMidnight
        = rich.dateAdded < QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::systemTimeZone());
    struct Case {
        F field;
        C comparison;
        QString value;
        // Expected result for the rich record, which is also given the folder names "Road Trips";
        // the next field is for the bare record without folder names.
        bool rich;
        bool bare;
    };
    // Numbers are trimmed and may be decimal or in exponent form: " 7 \n" equals 7, "2.5" is below
    // track 3, and "1e1" is 10, below 12 plays. A value that is no number equals an unset year,
    // and an unset disc number counts as less than 2. A comparison that doesn't suit the field,
    // such as greaterThan on a title, matches neither record. Dates are not trimmed: " 2024-05-01"
    // fails even for the bare record of 2020. "14:00:00+02:00" is exactly noon UTC, and before is
    // strict, so the rich record fails it.
    const Case cases[] = {
        {F::title, C::contains, "CAFE", true, false},
        {F::title, C::doesNotContain, "cafe", false, true},
        {F::title, C::equals, "cafe AU LAIT", true, false},
        {F::title, C::notEquals, "bare", true, false},
        {F::title, C::greaterThan, "a", false, false},
        {F::artist, C::contains, "blue", true, false},
        {F::albumArtist, C::equals, "album artist", true, false},
        {F::albumArtist, C::equals, "", false, true},
        {F::album, C::contains, "morn", true, false},
        {F::genre, C::equals, "jazz", true, false},
        {F::composer, C::contains, "pose", true, false},
        {F::lyricist, C::contains, "writ", true, false},
        {F::work, C::equals, "suite", true, false},
        {F::movement, C::contains, "legro", true, false},
        {F::comment, C::contains, "take", true, false},
        {F::lyrics, C::contains, "la", true, false},
        {F::originalReleaseDate, C::equals, "1959", true, false},
        {F::barcode, C::contains, "12", true, false},
        {F::format, C::equals, "flac", true, false},
        {F::year, C::equals, " 7 \n", true, false},
        {F::year, C::equals, "7 years", false, true},
        {F::year, C::equals, "", false, true},
        {F::trackNumber, C::greaterThan, "2.5", true, false},
        {F::discNumber, C::lessThan, "2", false, true},
        {F::bpm, C::notEquals, "120", false, true},
        {F::rating, C::equals, "5", true, false},
        {F::rating, C::equals, "0", false, true},
        {F::playCount, C::greaterThan, "1e1", true, false},
        {F::playCount, C::contains, "12", false, false},
        {F::dateAdded, C::after, "2024-05-01T11:59:59Z", true, false},
        {F::dateAdded, C::before, "2024-05-01T14:00:00+02:00", false, true},
        {F::dateAdded, C::after, localMidnight, !addedBeforeLocalMidnight, false},
        {F::dateAdded, C::before, " 2024-05-01", false, false},
        {F::dateAdded, C::after, "yesterday", false, false},
        {F::lastPlayed, C::before, "2030-01-01", true, false},
        {F::lastPlayed, C::after, "1990-01-01", true, false},
        {F::favorite, C::isTrue, "", true, false},
        {F::favorite, C::isFalse, "", false, true},
        {F::compilation, C::isFalse, "", true, true},
        {F::compilation, C::isTrue, "", false, false},
        {F::playlistFolder, C::contains, "road", true, false},
    };
    for (const Case& c : cases) {
        // Names the failing row, since the checks in the loop share the same two source lines.
        const std::string label = std::string(rawValue(c.field)) + " " + std::string(rawValue(c.comparison)) + " '"
            + c.value.toStdString() + "'";
        EXPECT_EQ(holds(c.field, c.comparison, c.value, rich, QStringLiteral("Road Trips")), c.rich) << label;
        EXPECT_EQ(holds(c.field, c.comparison, c.value, bare), c.bare) << label;
    }
}

TEST(SmartPlaylistRules, AllOrAnyRulesSortAndLimit)
{
    LibraryRecordList records;
    // Gives titles T5 down to T0, the years 2000, 2002 and 2004 on records 0, 2 and 4 only, and
    // the ratings 0, 1, 2, 0, 1, 2. Titles run against list order so that a title sort can't be
    // mistaken for no sort.
    for (int i = 0; i < 6; ++i) {
        LibraryTrackRecord r = makeRecord(QStringLiteral("/m/%1.mp3").arg(i), QStringLiteral("T%1").arg(5 - i));
        if (i % 2 == 0)
            r.year = 2000 + i;
        r.rating = i % 3;
        records.append(r);
    }
    // No rules match all records, and without a sort field they stay in list order.
    SavedPlaylist all = makeSmart(QStringLiteral("s"), {});
    EXPECT_EQ(membersOf(all, records), (QList<qint64>{0, 1, 2, 3, 4, 5}));
    all.smartLimit = 2;
    EXPECT_EQ(membersOf(all, records), (QList<qint64>{0, 1}));
    // Zero means no limit, not an empty playlist.
    all.smartLimit = 0;
    EXPECT_EQ(membersOf(all, records).size(), 6);

    // The last argument false asks for any rule to hold: rating 2 gives records 2 and 5, year 2000
    // gives record 0. With all rules required nothing is left, because record 0 has rating 0.
    SavedPlaylist any = makeSmart(QStringLiteral("s"),
        {makeRule(F::rating, C::equals, "2"), makeRule(F::year, C::equals, "2000")}, false);
    EXPECT_EQ(membersOf(any, records), (QList<qint64>{0, 2, 5}));
    any.matchesAllRules = true;
    EXPECT_TRUE(membersOf(any, records).isEmpty());

    // Sorted by year, descending: years first, the rest by title ascending.
    SavedPlaylist byYear = makeSmart(QStringLiteral("s"), {});
    byYear.smartSortField = SmartPlaylistSortField::year;
    // Only the year order is reversed. Records 5, 3 and 1 have no year and still follow their
    // titles T0, T2 and T4 upwards.
    byYear.smartSortAscending = false;
    EXPECT_EQ(membersOf(byYear, records), (QList<qint64>{4, 2, 0, 5, 3, 1}));
    // All matches are sorted before the limit applies.
    byYear.smartLimit = 2;
    EXPECT_EQ(membersOf(byYear, records), (QList<qint64>{4, 2}));
    byYear.smartSortField = SmartPlaylistSortField::title;
    // An unset direction sorts titles upwards, from T0 on record 5 to T5 on record 0. The limit
    // below is far above six and cuts nothing.
    byYear.smartSortAscending = std::nullopt;
    byYear.smartLimit = 250000;
    EXPECT_EQ(membersOf(byYear, records), (QList<qint64>{5, 4, 3, 2, 1, 0}));

    LibraryTrackIndex index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index.insert(records[i].id, i);
    // Six records match, but count applies the limit as members does.
    byYear.smartLimit = 3;
    EXPECT_EQ(*R::count(byYear, records, index, {}, false), 3);

    EXPECT_TRUE(R::sortsBefore(records[0], records[1], SmartPlaylistSortField::rating, true));
    // A record must not sort before itself: standard sort algorithms require a strict ordering.
    EXPECT_FALSE(R::sortsBefore(records[0], records[0], SmartPlaylistSortField::rating, true));
}

// Records tied on the sort field and on the title follow their canonical ids
// in code-point order: U+FF21 comes before U+1F600, though its UTF-16 unit
// is above the surrogate that starts U+1F600; a decomposed id counts as its
// composed form.
TEST(SmartPlaylistRules, TiesFollowCanonicalIDsInCodePointOrder)
{
    // Positions 2 and 3 show the composing: "e" with U+0301 becomes U+00E9, so both names start
    // alike and "." sorts before "a". Compared as written, the plain "e" of position 3 would put
    // it ahead of position 2.
    const LibraryRecordList records{makeRecord(QStringLiteral("/m/\U0001F600.flac"), QStringLiteral("Same")),
        makeRecord(QStringLiteral("/m/\uFF21.flac"), QStringLiteral("Same")),
        makeRecord(QStringLiteral("/m/\u00E9.flac"), QStringLiteral("Same")),
        makeRecord(QStringLiteral("/m/e\u0301a.flac"), QStringLiteral("Same")),
        makeRecord(QStringLiteral("/m/e.flac"), QStringLiteral("Same"))};
    // The tie order is the same in both directions; only the sort field obeys the direction.
    for (bool ascending : {true, false}) {
        SavedPlaylist sorted = makeSmart(QStringLiteral("s"), {});
        sorted.smartSortField = SmartPlaylistSortField::rating;
        sorted.smartSortAscending = ascending;
        EXPECT_EQ(membersOf(sorted, records), (QList<qint64>{4, 2, 3, 1, 0})) << ascending;
        EXPECT_TRUE(R::sortsBefore(records[1], records[0], SmartPlaylistSortField::genre, ascending));
        EXPECT_FALSE(R::sortsBefore(records[0], records[1], SmartPlaylistSortField::genre, ascending));
    }
}

TEST(SmartPlaylistRules, ManualMembersKeepRepeatsAndDropUnknownIDs)
{
    LibraryRecordList records{makeRecord("/a"), makeRecord("/b")};
    // Position 1 comes twice because "/b" is listed twice, and "/x" has no record. The playlist's
    // own order wins over list order.
    const SavedPlaylist manual = makeManual(QStringLiteral("m"), {"/b", "/x", "/a", "/b"});
    EXPECT_EQ(membersOf(manual, records), (QList<qint64>{1, 0, 1}));
}

TEST(SmartPlaylistRules, FolderNamesOfRecordsAndTheExportSnapshot)
{
    LibraryRecordList records{makeRecord("/a"), makeRecord("/b"), makeRecord("/c")};
    PlaylistFolder top = makeFolder(QStringLiteral("Road"));
    PlaylistFolder sub = makeFolder(QStringLiteral("Beach"), top.id);
    PlaylistFolder loopA = makeFolder(QStringLiteral("LoopA"));
    PlaylistFolder loopB = makeFolder(QStringLiteral("LoopB"), loopA.id);
    // Closes a loop of two folders that are each other's parent. It must happen before the list
    // below is built, because the list holds copies.
    loopA.parentID = loopB.id;
    const QList<PlaylistFolder> folders{top, sub, loopA, loopB};
    SavedPlaylist inSub = makeManual(QStringLiteral("Sub"), {"/a"}, sub.id);
    SavedPlaylist inLoop = makeManual(QStringLiteral("Loop"), {"/a", "/b"}, loopA.id);
    SavedPlaylist smart = makeSmart(QStringLiteral("In Road"), {makeRule(F::playlistFolder, C::contains, "road")});
    smart.folderID = sub.id;
    const QList<SavedPlaylist> playlists{inSub, inLoop, smart, makeManual(QStringLiteral("Top level"), {"/c", "/zz"})};

    const LibraryFolderNamesMap names = *R::folderNamesByTrackID(folders, playlists, false);
    // The names of all folders above both of its playlists, sorted and joined by spaces. "/b" is
    // only in the looped folders, and "/c" gets no entry as its playlist lies in no folder.
    EXPECT_EQ(names.value("/a"), QStringLiteral("Beach LoopA LoopB Road"));
    EXPECT_EQ(names.value("/b"), QStringLiteral("LoopA LoopB"));
    EXPECT_FALSE(names.contains("/c"));

    LibraryTrackIndex index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index.insert(records[i].id, i);
    const auto withSmart = R::buildExportSnapshot(records, folders, playlists, index, true);
    ASSERT_TRUE(withSmart.ok());
    ASSERT_EQ(withSmart->playlists.size(), 4);
    // Names run from the outermost folder to the one that holds the playlist. In the loop the walk
    // ends at a folder already seen, so each name appears once.
    EXPECT_EQ(withSmart->playlists[0].folderNames, (QStringList{"Road", "Beach"}));
    EXPECT_EQ(withSmart->playlists[1].folderNames, (QStringList{"LoopB", "LoopA"}));
    // The smart playlist asks for "road", which only "/a" has among its folder names, through the
    // manual playlist in Beach.
    EXPECT_EQ(withSmart->playlists[2].trackIndexes, (QList<qint64>{0}));
    EXPECT_TRUE(withSmart->playlists[3].folderNames.isEmpty());
    EXPECT_EQ(withSmart->playlists[3].trackIndexes, (QList<qint64>{2}));
    // False leaves out the smart playlist, yet all three tracks stay in the snapshot.
    const auto manualOnly = R::buildExportSnapshot(records, folders, playlists, index, false);
    EXPECT_EQ(manualOnly->playlists.size(), 3);
    EXPECT_EQ(manualOnly->tracks.size(), 3);

    // A chain deeper than 32 folders keeps the 32 nearest the playlist.
    QList<PlaylistFolder> chain;
    std::optional<QUuid> parent;
    // Each folder becomes the parent of the next, so F39 is the deepest and holds the playlist.
    // Keeping 32 of 40 drops F0 to F7, and the names start at F8.
    for (int i = 0; i < 40; ++i) {
        chain << makeFolder(QStringLiteral("F%1").arg(i), parent);
        parent = chain.back().id;
    }
    const auto deep = R::buildExportSnapshot(records, chain, {makeManual(QStringLiteral("Deep"), {}, parent)}, index, false);
    ASSERT_EQ(deep->playlists[0].folderNames.size(), 32);
    EXPECT_EQ(deep->playlists[0].folderNames.front(), QStringLiteral("F8"));
    EXPECT_EQ(deep->playlists[0].folderNames.back(), QStringLiteral("F39"));
}

TEST(SmartPlaylistRules, CancelledWalksReturnTheCancellationError)
{
    LibraryRecordList records{makeRecord("/a")};
    std::stop_source stop;
    stop.request_stop();
    // The stop request reaches the resolver through the task context, as no token is passed to the
    // calls below. The scope must stay alive while they run.
    VeskTaskContext::Scope scope(stop.get_token());
    const auto members = R::members(makeSmart(QStringLiteral("s"), {}), records, {}, {}, true);
    ASSERT_FALSE(members.ok());
    EXPECT_TRUE(members.error().isCancelled());
    // The same stopped context is ignored when the last argument is false.
    EXPECT_TRUE(R::members(makeSmart(QStringLiteral("s"), {}), records, {}, {}, false).ok());
    // Here the last argument is the choice to include smart playlists, not a cancellation switch.
    // The snapshot reports the cancellation even with no folders or playlists to walk.
    EXPECT_TRUE(R::buildExportSnapshot(records, {}, {}, {}, true).error().isCancelled());
}
