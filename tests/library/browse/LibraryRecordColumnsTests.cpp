/*
 * Checks that cached columns over the library's records stay correct while the library changes. A
 * small library is written to a scratch file and loaded into a store; columns follow the store,
 * build their texts, standard order and smart members, and then follow a change. Their contents
 * are compared with fresh columns built from the same records, so the expected values need not be
 * written out. A second test covers copying built parts between columns, which works only when
 * both follow the same records.
 */
#include "library/browse/LibraryRecordColumns.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace vesk {
namespace {

using Text = LibraryRecordColumns::Text;
using namespace vesk::test;

// Forty records: ten albums of two artists, titles that repeat.
MusicLibrarySnapshot library()
{
    MusicLibrarySnapshot snapshot;
    const QStringList titles = {"Alba", "Blue", "Coda", "alba", "Étude", "Zero", "Mist", "Blue"};
    // Albums of four tracks alternate between Nina and Ada. "Blue" falls on records 1 and 7 of
    // each eight, so ten records carry it, and "Alba" and "alba" differ only in case.
    for (int i = 0; i < 40; ++i) {
        LibraryTrackRecord r;
        r.path = QStringLiteral("/m/%1/%2.flac").arg(i / 4).arg(i);
        r.id = r.path;
        r.title = titles.at(i % titles.size());
        r.artist = i % 8 < 4 ? QStringLiteral("Nina") : QStringLiteral("Ada");
        r.album = QStringLiteral("Album %1").arg(i / 4);
        // Records 0, 3, 6 and so on have no track number, among them record 12, which the
        // relinking cases need. The others get 0 to 3.
        r.trackNumber = i % 3 == 0 ? std::nullopt : std::optional<qint64>(i % 4);
        r.fileFormat = QStringLiteral("FLAC");
        r.dateAdded = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        snapshot.tracks.append(r);
    }
    SavedPlaylist blue;
    blue.id = QUuid::createUuid();
    blue.name = QStringLiteral("Blue");
    blue.kind = SavedPlaylistKind::smart;
    blue.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains,
        QStringLiteral("blue")}};
    blue.createdAt = blue.modifiedAt = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    snapshot.playlists.append(blue);
    // The first two of the same: a member removed lets another one in.
    SavedPlaylist firstBlue = blue;
    firstBlue.id = QUuid::createUuid();
    firstBlue.name = QStringLiteral("First Blue");
    // Starts as records 1 and 7. Once record 1 is removed, record 9 has to move in, so its members
    // can't be kept by simply dropping the removed one.
    firstBlue.smartLimit = 2;
    snapshot.playlists.append(firstBlue);
    return snapshot;
}

// The records in the order of one column's places, ties in list order.
QList<qint64> byPlaces(LibraryRecordColumns& columns, Text text)
{
    // A column gives each record a code, and ranks gives the place of each code's text. Codes may
    // be numbered differently in followed and fresh columns, so the tests compare the resulting
    // order and not the codes themselves.
    LibraryTextColumn& column = columns.column(text);
    const auto& codes = column.codes();
    const auto& ranks = column.ranks();
    QList<qint64> order(columns.records().size());
    std::iota(order.begin(), order.end(), 0);
    // The sort must be stable: records with equal places then keep their list order, and the
    // result is the same for both sets of columns.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return ranks[codes[a]] < ranks[codes[b]]; });
    return order;
}

// Columns that follow the library change by change hold what columns built
// afresh over the same records hold: each record's texts, their order, the
// standard order; smart members stay only while what they read stays.
TEST(LibraryRecordColumns, FollowingAFewChangesEqualsBuildingAfresh)
{
    // Makes a change that edits one record by id and hands it back to the store. The id and the
    // edit are captured by value because the returned function runs long after this call has
    // ended.
    const auto edited = [](const QString& id, const std::function<void(LibraryTrackRecord&)>& change) {
        return [id, change](MusicLibraryStore& store) {
            LibraryTrackRecord record = *store.record(id);
            change(record);
            store.applyEditedRecords({record});
        };
    };
    struct Case {
        const char* what;
        std::function<void(MusicLibraryStore&)> change;
        // Whether follow is expected to return a delta rather than give up on what was built.
        bool followed;
        // Whether the members of "Blue" survive. Its rule reads titles, so a new artist or a play
        // leaves them, while an edited title or an added record may change them and drops them.
        // Removing records keeps them, with positions moved up.
        bool smartKept;
    };
    const QDateTime now(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    for (const Case& c : {
             Case{"a play", [&](MusicLibraryStore& s) { s.updateRecord("/m/1/5.flac", now); }, true, true},
             Case{"a new title", edited("/m/1/5.flac", [](LibraryTrackRecord& r) { r.title = "Aardvark"; }), true,
                 false},
             Case{"a title already held", edited("/m/2/9.flac", [](LibraryTrackRecord& r) { r.title = "Zero"; }),
                 true, false},
             Case{"another artist and track",
                 edited("/m/0/2.flac",
                     [](LibraryTrackRecord& r) {
                         r.artist = "Abe";
                         r.trackNumber = 7;
                     }),
                 true, true},
             Case{"a new record",
                 [](MusicLibraryStore& s) {
                     s.noteTracks({{"/m/z/new.flac", QUrl::fromLocalFile("/m/z/new.flac"), "Blue Moon", {}, {}, {}, {}}},
                         {});
                 },
                 true, false},
             // A renamed folder's record: another id and path in its place.
             Case{"a relinked record",
                 [](MusicLibraryStore& s) {
                     s.relinkRecord("/m/3/12.flac",
                         {"/m/y/12.flac", QUrl::fromLocalFile("/m/y/12.flac"), "Coda", {}, {}, {}, {}});
                 },
                 true, true},
             // Without a track number, its file name numbers it in its album.
             Case{"a record relinked to a file of another number",
                 [](MusicLibraryStore& s) {
                     s.relinkRecord("/m/3/12.flac",
                         {"/m/3/1.flac", QUrl::fromLocalFile("/m/3/1.flac"), "Coda", {}, {}, {}, {}});
                 },
                 true, true},
             Case{"the first record removed", [](MusicLibraryStore& s) { s.removeRecords({"/m/0/0.flac"}); }, true,
                 true},
             // Blue members, the first of them in the first two.
             Case{"records removed from the middle and the end",
                 [](MusicLibraryStore& s) { s.removeRecords({"/m/4/17.flac", "/m/0/1.flac", "/m/9/39.flac"}); }, true,
                 true},
             // The relinked record takes the place of one that is gone.
             Case{"a record relinked to a removed one's place",
                 [](MusicLibraryStore& s) {
                     s.relinkRecord("/m/3/12.flac",
                         {"/m/5/20.flac", QUrl::fromLocalFile("/m/5/20.flac"), "Coda", {}, {}, {}, {}});
                 },
                 true, true},
             Case{"records added, edited and removed before the columns look",
                 [&](MusicLibraryStore& s) {
                     s.noteTracks({{"/m/z/new.flac", QUrl::fromLocalFile("/m/z/new.flac"), "Blue Moon", {}, {}, {}, {}}},
                         {});
                     // Edited only returns a function, so it is called at once on the store.
                     edited("/m/6/25.flac", [](LibraryTrackRecord& r) { r.artist = "Abe"; })(s);
                     s.removeRecords({"/m/2/8.flac", "/m/z/new.flac"});
                     s.noteTracks({{"/m/z/other.flac", QUrl::fromLocalFile("/m/z/other.flac"), "Zed", {}, {}, {}, {}}},
                         {});
                     s.removeRecords({"/m/0/0.flac"});
                 },
                 true, false},
         }) {
        SCOPED_TRACE(c.what);
        const QString path = makeScratchFolder(QStringLiteral("columns")) + QStringLiteral("/MusicLibrary.json");
        // The store reads its library from this file, so the file must be written before the store
        // is made.
        JSONMusicLibraryRepository(path, kMaxLibraryFileBytes).writeSynchronously(library(), QUuid::createUuid());
        MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
        LibraryRecordColumns columns;
        columns.follow(store);
        QList<Text> every;
        for (int t = 0; t < LibraryRecordColumns::kTextCount; ++t)
            every.append(Text(t));
        // All parts are built before the change. Otherwise they would first be built after it, and
        // the comparison with fresh columns would prove nothing about following.
        columns.prepare(every, [] { return false; });
        columns.standardOrder();
        columns.prepareSmartMembers(store.folders(), store.playlists(), [] { return false; });

        c.change(store);
        // One follow takes in all that the change did to the store. In the last case that is
        // several additions, edits and removals, including a record that came and went in between.
        const std::optional<LibraryRecordChanges::Delta> delta = columns.follow(store);
        EXPECT_EQ(delta.has_value(), c.followed);
        if (delta) {
            EXPECT_FALSE(delta->isEmpty());
        }
        LibraryRecordColumns fresh;
        // Takes the revision and the list directly and has nothing built, so its parts are made
        // from the current records when asked for.
        fresh.follow(store.recordsRevision(), store.tracks());
        // Must be asked before standardOrder, which builds the order when there is none and would
        // hide that it was lost.
        EXPECT_EQ(columns.hasStandardOrder(), c.followed);
        EXPECT_EQ(columns.standardOrder(), fresh.standardOrder());
        for (const Text text : every) {
            SCOPED_TRACE(int(text));
            // Only the first kSearchedTextCount texts are compared in folded form; the rest are
            // checked by their order alone.
            if (int(text) < LibraryRecordColumns::kSearchedTextCount) {
                for (qsizetype i = 0; i < store.tracks().size(); ++i) {
                    const auto folded = [i, text](LibraryRecordColumns& from) {
                        LibraryTextColumn& column = from.column(text);
                        // Goes from the record to its code and from there to the text, which makes
                        // columns with differently numbered codes comparable.
                        return column.foldedTexts()[column.codes()[size_t(i)]];
                    };
                    EXPECT_EQ(folded(columns), folded(fresh));
                }
            }
            EXPECT_EQ(byPlaces(columns, text), byPlaces(fresh, text));
        }
        // The first playlist is "Blue", without a limit; the expectation in the table is about
        // this one only.
        ASSERT_EQ(columns.smartMembers(store.playlists().first().id) != nullptr, c.smartKept);
        for (const SavedPlaylist& playlist : store.playlists()) {
            SCOPED_TRACE(playlist.name.toStdString());
            // The limited playlist may have lost its members, which is allowed. Whatever is still
            // kept must equal what the store resolves anew, because stale positions would point at
            // other records.
            if (const QList<qint64>* kept = columns.smartMembers(playlist.id))
                EXPECT_EQ(*kept, store.records(playlist).positions());
        }
    }
}

// Work aside goes on from copies of what the window's columns built: only
// for the very records they follow, only the texts asked for, and each copy
// keeps its codes when the columns copied from follow a change.
TEST(LibraryRecordColumns, CopiesWhatIsBuiltForTheSameRecordsOnly)
{
    const QString path = makeScratchFolder(QStringLiteral("columns")) + QStringLiteral("/MusicLibrary.json");
    JSONMusicLibraryRepository(path, kMaxLibraryFileBytes).writeSynchronously(library(), QUuid::createUuid());
    MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    LibraryRecordColumns built;
    built.follow(store);
    // Only title and folder are built, so the copy below can be asked for one text that exists and
    // one that doesn't.
    built.prepare({Text::title, Text::folder}, [] { return false; });
    built.prepareSmartMembers(store.folders(), store.playlists(), [] { return false; });
    const QUuid blue = store.playlists().first().id;
    // The revision and the records are taken before the change, so that two later sets of columns
    // can follow the old state.
    const qint64 revision = store.recordsRevision();
    const LibraryRecordList records = store.tracks();

    LibraryRecordColumns copy;
    copy.follow(revision, records);
    copy.copyBuilt(built, {Text::folder, Text::artist});
    // Folder was built and asked for, artist was not built, and title was not asked for. These
    // checks come before any call to column, which would build a missing one.
    EXPECT_TRUE(copy.hasColumn(Text::folder));
    EXPECT_FALSE(copy.hasColumn(Text::artist));
    EXPECT_FALSE(copy.hasColumn(Text::title));
    // A copy by value, not a reference: the built column changes further down, and the old codes
    // are needed for the comparison.
    const std::vector<quint32> folders = built.column(Text::folder).codes();
    EXPECT_EQ(copy.column(Text::folder).codes(), folders);
    // Smart members come along without being asked for.
    ASSERT_NE(copy.smartMembers(blue), nullptr);
    EXPECT_EQ(*copy.smartMembers(blue), *built.smartMembers(blue));

    // Moves record 0 into a folder of its own, so the folder codes must change in the columns that
    // follow the store.
    store.relinkRecord("/m/0/0.flac", {"/m/y/0.flac", QUrl::fromLocalFile("/m/y/0.flac"), "Alba", {}, {}, {}, {}});
    ASSERT_TRUE(built.follow(store).has_value());
    EXPECT_NE(built.column(Text::folder).codes(), folders);
    // The copy still holds the old codes, so it shares no changing data with its source.
    EXPECT_EQ(copy.column(Text::folder).codes(), folders);

    LibraryRecordColumns stale;
    // Follows the old revision while the source has moved on. Nothing may be copied now, since
    // codes and positions of the new records would be read against the old list.
    stale.follow(revision, records);
    stale.copyBuilt(built, {Text::folder});
    EXPECT_FALSE(stale.hasColumn(Text::folder));
    EXPECT_EQ(stale.smartMembers(blue), nullptr);
}

} // namespace
} // namespace vesk
