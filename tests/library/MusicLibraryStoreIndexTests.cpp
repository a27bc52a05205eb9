// The store's standing indexes (id -> record, path -> records in path
// order) are updated in place by each change; after every kind of change
// they must be what building them from the records anew gives, and a
// folder's lookup must find exactly the records a look at all of them would.

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryNormalization.h>
#include <library/LibraryRecordList.h>
#include <library/MusicLibraryStore.h>
#include <library/MusicXMLPlaylistImport.h>
#include <library/MusicXMLTrackImport.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

LibraryTrackSource source(const QString& id)
{
    const qsizetype cue = id.indexOf(QStringLiteral("#cue="));
    const QString path = cue < 0 ? id : id.left(cue);
    LibraryTrackSource track{id, QUrl::fromLocalFile(path), QStringLiteral("Title"), {}, {}, {}, {}};
    if (cue >= 0)
        track.segmentStart = id.mid(id.lastIndexOf(u':') + 1).toDouble();
    return track;
}

QList<LibraryTrackSource> sources(const QStringList& ids)
{
    QList<LibraryTrackSource> list;
    for (const QString& id : ids)
        list.append(source(id));
    return list;
}

QList<QPair<QString, LibraryTrackSource>> moves(const QList<QPair<QString, QString>>& pairs)
{
    QList<QPair<QString, LibraryTrackSource>> list;
    for (const auto& [from, to] : pairs)
        list.append({from, source(to)});
    return list;
}

QStringList paths(const MusicLibraryStore& store)
{
    QStringList list;
    for (const LibraryTrackRecord& record : store.tracks())
        list.append(record.path);
    return list;
}

// What a look at every record finds at or below `path`.
QList<qsizetype> bruteForceAtOrBelow(const MusicLibraryStore& store, const QString& path)
{
    const QString key = LibraryNormalization::canonicalID(path);
    QList<qsizetype> found;
    for (qsizetype i = 0; i < store.tracks().size(); ++i) {
        const QString recordKey = LibraryNormalization::canonicalID(store.tracks()[i].path);
        if (recordKey == key || recordKey.startsWith(key + u'/'))
            found.append(i);
    }
    return found;
}

struct Change {
    const char* name;
    std::function<void(MusicLibraryStore&)> apply;
    // Paths expected in the library afterwards, in its order.
    QStringList expectedPaths;
};

const QString kDecomposed = QStringLiteral("/m/Cafe\u0301/01.flac");
const QString kComposed = QStringLiteral("/m/Caf\u00e9/01.flac");

class MusicLibraryStoreIndexes : public ::testing::TestWithParam<Change> { };

TEST_P(MusicLibraryStoreIndexes, MatchOnesBuiltAnewAfterTheChange)
{
    const QString file = makeScratchFolder(QStringLiteral("indexes")) + QStringLiteral("/MusicLibrary.json");
    MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes));
    // Enough records to span several blocks of the record list.
    QStringList ids;
    for (int album = 0; album < 3; ++album)
        for (int song = 0; song < 700; ++song)
            ids.append(QStringLiteral("/m/Album %1/%2.flac").arg(album).arg(song, 3, 10, QLatin1Char('0')));
    ids += {QStringLiteral("/m/Live.flac#cue=1:0.000"), QStringLiteral("/m/Live.flac#cue=2:187.250"), kDecomposed,
        QStringLiteral("/m/Album 10/a.flac")};
    store.noteTracks(sources(ids), {});
    ASSERT_TRUE(store.indexesMatchRecords());

    const Change& change = GetParam();
    change.apply(store);

    EXPECT_TRUE(store.indexesMatchRecords());
    if (!change.expectedPaths.isEmpty()) {
        const QStringList all = paths(store);
        for (const QString& path : change.expectedPaths)
            EXPECT_TRUE(all.contains(path)) << path.toStdString();
    }
    for (const QString& folder : {QStringLiteral("/m/Album 1"), QStringLiteral("/m/Album 10"), QStringLiteral("/m"),
             QStringLiteral("/m/Live.flac"), kComposed, QStringLiteral("/m/Renamed"), QStringLiteral("/n")}) {
        QList<qsizetype> indexed = store.positionsAtOrBelow(folder);
        std::sort(indexed.begin(), indexed.end());
        EXPECT_EQ(indexed, bruteForceAtOrBelow(store, folder)) << folder.toStdString();
    }
    // Every record is found by its own id.
    for (qsizetype i = 0; i < store.tracks().size(); ++i)
        ASSERT_EQ(store.record(store.tracks()[i].id)->path, store.tracks()[i].path);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfChange, MusicLibraryStoreIndexes,
    ::testing::Values(
        Change{"AddAcrossABlock",
            [](MusicLibraryStore& s) {
                QStringList more;
                for (int i = 0; i < 1500; ++i)
                    more.append(QStringLiteral("/n/New/%1.flac").arg(i));
                s.noteTracks(sources(more), {});
            },
            {QStringLiteral("/n/New/1499.flac")}},
        Change{"Remove",
            [](MusicLibraryStore& s) {
                s.removeRecords({QStringLiteral("/m/Album 0/005.flac"), QStringLiteral("/m/Album 2/699.flac"),
                    QStringLiteral("/m/Live.flac#cue=1:0.000")});
            },
            {}},
        Change{"RenameAFile",
            [](MusicLibraryStore& s) {
                s.relinkRecords(moves({{QStringLiteral("/m/Album 1/001.flac"), QStringLiteral("/m/Album 1/one.flac")}}));
            },
            {QStringLiteral("/m/Album 1/one.flac")}},
        Change{"RenameAFolder",
            [](MusicLibraryStore& s) {
                QList<QPair<QString, QString>> pairs;
                for (int song = 0; song < 700; ++song) {
                    const QString name = QStringLiteral("%1.flac").arg(song, 3, 10, QLatin1Char('0'));
                    pairs.append({QStringLiteral("/m/Album 1/") + name, QStringLiteral("/m/Renamed/") + name});
                }
                s.relinkRecords(moves(pairs));
            },
            {QStringLiteral("/m/Renamed/000.flac"), QStringLiteral("/m/Renamed/699.flac")}},
        Change{"SwapTwoFiles",
            [](MusicLibraryStore& s) {
                s.relinkRecords(moves({{QStringLiteral("/m/Album 0/006.flac"), QStringLiteral("/m/Album 0/007.flac")},
                    {QStringLiteral("/m/Album 0/007.flac"), QStringLiteral("/m/Album 0/006.flac")}}));
            },
            {QStringLiteral("/m/Album 0/006.flac"), QStringLiteral("/m/Album 0/007.flac")}},
        Change{"ReplaceAFileByAnother",
            [](MusicLibraryStore& s) {
                s.relinkRecordsTakingPlaces(
                    moves({{QStringLiteral("/m/Album 0/010.flac"), QStringLiteral("/m/Album 2/010.flac")}}));
            },
            {QStringLiteral("/m/Album 2/010.flac")}},
        Change{"RelinkManyAtOnce",
            [](MusicLibraryStore& s) {
                QList<QPair<QString, QString>> pairs;
                for (int song = 0; song < 700; song += 3) {
                    const QString name = QStringLiteral("%1.flac").arg(song, 3, 10, QLatin1Char('0'));
                    pairs.append({QStringLiteral("/m/Album 2/") + name, QStringLiteral("/x/Found/") + name});
                }
                // One lands on a record that is there already, and a chain.
                pairs.append({QStringLiteral("/m/Album 0/001.flac"), QStringLiteral("/m/Album 0/002.flac")});
                pairs.append({QStringLiteral("/x/Found/000.flac"), QStringLiteral("/x/Again/000.flac")});
                s.relinkRecordsTakingPlaces(moves(pairs));
            },
            {QStringLiteral("/x/Found/003.flac"), QStringLiteral("/x/Again/000.flac")}},
        Change{"UndoAMove",
            [](MusicLibraryStore& s) {
                const auto there = moves({{QStringLiteral("/m/Album 1/002.flac"), QStringLiteral("/m/O/002.flac")},
                    {QStringLiteral("/m/Album 1/003.flac"), QStringLiteral("/m/O/003.flac")}});
                s.relinkRecords(there);
                s.relinkRecords(moves({{QStringLiteral("/m/O/002.flac"), QStringLiteral("/m/Album 1/002.flac")},
                    {QStringLiteral("/m/O/003.flac"), QStringLiteral("/m/Album 1/003.flac")}}));
            },
            {QStringLiteral("/m/Album 1/002.flac"), QStringLiteral("/m/Album 1/003.flac")}},
        Change{"MoveACueSheetsFile",
            [](MusicLibraryStore& s) {
                s.relinkRecords(moves({{QStringLiteral("/m/Live.flac#cue=1:0.000"), QStringLiteral("/n/Live.flac#cue=1:0.000")},
                    {QStringLiteral("/m/Live.flac#cue=2:187.250"), QStringLiteral("/n/Live.flac#cue=2:187.250")}}));
            },
            {QStringLiteral("/n/Live.flac")}},
        Change{"UnicodeNamesThatNormalizeAlike",
            [](MusicLibraryStore& s) {
                // Noted again in the composed spelling: the same record.
                s.noteTracks({source(kComposed)}, {});
                s.relinkRecords(moves({{kComposed, QStringLiteral("/m/Cafe/01.flac")}}));
                s.relinkRecords(moves({{QStringLiteral("/m/Cafe/01.flac"), kDecomposed}}));
            },
            {}},
        Change{"EditRecords",
            [](MusicLibraryStore& s) {
                QList<LibraryTrackRecord> edited;
                for (qsizetype i = 0; i < s.tracks().size(); i += 2) {
                    LibraryTrackRecord record = s.tracks()[i];
                    record.title = QStringLiteral("Edited");
                    edited.append(record);
                }
                s.applyEditedRecords(edited);
            },
            {}}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// A library read from its file is indexed as one built change by change:
// whether the first thing after the load is a look-up by path or a change
// that updates the index, the ids and paths find exactly their records.
// The file repeats an id (the later record is dropped) and holds two CUE
// tracks of one file, across several blocks of the record list.
TEST(MusicLibraryStoreIndexesAtLoad, MatchTheRecordsWhateverComesFirst)
{
    const struct {
        const char* name;
        std::function<void(MusicLibraryStore&)> first;
    } cases[] = {
        {"look-up", [](MusicLibraryStore&) { }},
        {"added record", [](MusicLibraryStore& s) { s.noteTracks(sources({QStringLiteral("/m/Album 1/new.flac")}), {}); }},
        {"removed records", [](MusicLibraryStore& s) {
             s.removeTracks({QStringLiteral("/m/Album 0/005.flac"), QStringLiteral("/m/Live.flac#cue=1:0.000")}, {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeScratchFolder(QStringLiteral("indexes-at-load")) + QStringLiteral("/MusicLibrary.json");
        MusicLibrarySnapshot saved;
        saved.version = kLibraryFormatVersion;
        const QDateTime added = QDateTime::currentDateTimeUtc();
        for (int album = 0; album < 2; ++album)
            for (int song = 0; song < 700; ++song)
                saved.tracks.append(LibraryTrackRecord::fromQueueTrack(
                    source(QStringLiteral("/m/Album %1/%2.flac").arg(album).arg(song, 3, 10, QLatin1Char('0'))), added));
        for (const QString& id : {QStringLiteral("/m/Live.flac#cue=1:0.000"), QStringLiteral("/m/Live.flac#cue=2:187.250"),
                 kDecomposed, QStringLiteral("/m/Album 0/010.flac")})
            saved.tracks.append(LibraryTrackRecord::fromQueueTrack(source(id), added));
        ASSERT_TRUE(JSONMusicLibraryRepository::save(saved, file, kMaxLibraryFileBytes).ok());

        MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes));
        ASSERT_EQ(store.tracks().size(), saved.tracks.size() - 1);
        c.first(store);

        EXPECT_TRUE(store.indexesMatchRecords());
        for (const QString& folder : {QStringLiteral("/m/Album 1"), QStringLiteral("/m"), QStringLiteral("/m/Live.flac"),
                 kComposed}) {
            QList<qsizetype> indexed = store.positionsAtOrBelow(folder);
            std::sort(indexed.begin(), indexed.end());
            EXPECT_EQ(indexed, bruteForceAtOrBelow(store, folder)) << folder.toStdString();
        }
    }
}

// Records made empty in place fill whole blocks but the last; the list then
// grows, is copied and moved as any other.
TEST(LibraryRecordList, EmptyRecordsMadeInPlaceFormAnOrdinaryList)
{
    for (const qsizetype count : {qsizetype(0), qsizetype(1), LibraryRecordList::kBlockSize,
             LibraryRecordList::kBlockSize + 1, 3 * LibraryRecordList::kBlockSize - 7}) {
        SCOPED_TRACE(count);
        LibraryRecordList list = LibraryRecordList::ofEmptyRecords(count);
        ASSERT_EQ(list.size(), count);
        for (qsizetype i = 0; i < count; ++i)
            list.writableAt(i).id = QString::number(i);
        list.append(LibraryTrackRecord{});
        list.mutableAt(count).id = QStringLiteral("last");
        const LibraryRecordList copy = list;
        LibraryRecordList moved = std::move(list);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.begin(), list.end());
        ASSERT_EQ(moved.size(), count + 1);
        EXPECT_EQ(moved, copy);
        for (qsizetype i = 0; i < count; ++i)
            ASSERT_EQ(moved[i].id, QString::number(i));
        EXPECT_EQ(moved.last().id, QStringLiteral("last"));
        EXPECT_EQ(std::distance(moved.begin(), moved.end()), count + 1);
    }
}

// A copy of the list keeps what it saw; a change copies only the block it
// writes, and removals and appends across blocks keep the order.
TEST(LibraryRecordList, CopiesKeepWhatTheySawAndChangesKeepTheOrder)
{
    LibraryRecordList list;
    for (int i = 0; i < 2500; ++i) {
        LibraryTrackRecord record;
        record.id = QString::number(i);
        list.append(record);
    }
    const LibraryRecordList copy = list;
    list.mutableAt(1500).title = QStringLiteral("changed");
    EXPECT_TRUE(copy[1500].title.isEmpty());
    EXPECT_EQ(list[1500].title, QStringLiteral("changed"));

    list.removePositions({0, 1023, 1024, 2499});
    ASSERT_EQ(list.size(), 2496);
    EXPECT_EQ(list.first().id, QStringLiteral("1"));
    EXPECT_EQ(list[1021].id, QStringLiteral("1022"));
    EXPECT_EQ(list[1022].id, QStringLiteral("1025"));
    EXPECT_EQ(list.last().id, QStringLiteral("2498"));
    // The block only the list held gave its records up; those the copy
    // shares are as the copy saw them.
    EXPECT_EQ(list[1497].id, QStringLiteral("1500"));
    EXPECT_EQ(list[1497].title, QStringLiteral("changed"));
    EXPECT_EQ(list[1498].id, QStringLiteral("1501"));
    EXPECT_EQ(copy[1024].id, QStringLiteral("1024"));
    EXPECT_EQ(copy[2047].id, QStringLiteral("2047"));
    EXPECT_EQ(copy.size(), 2500);
    EXPECT_EQ(copy.toList().size(), 2500);

    list.truncate(1030);
    list.append(LibraryTrackRecord{});
    EXPECT_EQ(list.size(), 1031);
    EXPECT_EQ(std::distance(list.begin(), list.end()), 1031);
    EXPECT_EQ(LibraryRecordList(list.toList()), list);

    // Blocks made the list's own ahead of writes from several threads: the
    // copy, sharing the list's blocks (and the list of them) before, keeps
    // what it saw; blocks not named stay shared.
    const LibraryRecordList before = list;
    list.detachBlocksOf({-1, 5, 1029, 7, 4000});
    std::thread other([&list] { list.writableAt(1029).title = QStringLiteral("other thread"); });
    list.writableAt(5).title = QStringLiteral("this thread");
    other.join();
    EXPECT_EQ(list[5].title, QStringLiteral("this thread"));
    EXPECT_EQ(list[1029].title, QStringLiteral("other thread"));
    EXPECT_TRUE(before[5].title.isEmpty());
    EXPECT_TRUE(before[1029].title.isEmpty());
    EXPECT_FALSE(list.sharesBlocksWith(before));
}

} // namespace

namespace {

QString song(int n)
{
    return QStringLiteral("/m/A/%1.flac").arg(n, 2, 10, QLatin1Char('0'));
}

QList<QString> songs(std::initializer_list<int> numbers)
{
    QList<QString> list;
    for (const int n : numbers)
        list.append(song(n));
    return list;
}

// A manual playlist's members after a relink, looked at one by one: each
// that names a moved record takes its new id, and of two that then name
// one record the first stays.
QList<QString> followedOneByOne(const QList<QString>& members, const QHash<QString, QString>& newIDByOldKey)
{
    QList<QString> followed;
    QSet<QString> seen;
    for (const QString& id : members) {
        const QString member = newIDByOldKey.value(LibraryNormalization::canonicalID(id), id);
        if (!seen.contains(LibraryNormalization::canonicalID(member))) {
            seen.insert(LibraryNormalization::canonicalID(member));
            followed.append(member);
        }
    }
    return followed;
}

} // namespace

// The members a relink follows are found through an index of where the
// manual playlists name each record, kept through every kind of playlist
// change: after each, a relink (names swapped, moved, one record taking
// another's place, a chain, every record moved) leaves every playlist as a look at each member
// would, the index as one made anew, and the dates of the playlists it did
// not change as they were.
TEST(MusicLibraryStorePlaylistMembers, FollowARelinkAfterEveryKindOfPlaylistChange)
{
    const auto playlistNamed = [](const MusicLibraryStore& s, const QString& name) {
        for (const SavedPlaylist& p : s.playlists())
            if (p.name == name)
                return p;
        return SavedPlaylist{};
    };
    const auto manual = [](MusicLibraryStore& s, const QString& name, const QList<QString>& ids) {
        s.addPlaylist(name, std::nullopt, SavedPlaylistKind::manual, ids, {}, true, {}, {}, {});
    };
    const struct {
        const char* name;
        std::function<void(MusicLibraryStore&)> change;
    } cases[] = {
        {"as loaded", [](MusicLibraryStore&) { }},
        {"a playlist added", [&](MusicLibraryStore& s) { manual(s, QStringLiteral("New"), songs({9, 3, 8, 4})); }},
        {"members added", [&](MusicLibraryStore& s) { s.addTracks(songs({1, 9, 6}), playlistNamed(s, "Two").id); }},
        {"members removed", [&](MusicLibraryStore& s) { s.removeTracks({song(2), song(1)}, playlistNamed(s, "One").id); }},
        {"a playlist replaced", [&](MusicLibraryStore& s) {
             SavedPlaylist one = playlistNamed(s, "One");
             one.trackIDs = songs({6, 4, 3, 5, 1});
             s.replacePlaylist(one);
         }},
        {"a playlist made smart", [&](MusicLibraryStore& s) {
             SavedPlaylist two = playlistNamed(s, "Two");
             two.kind = SavedPlaylistKind::smart;
             s.replacePlaylist(two);
         }},
        {"a smart playlist made manual", [&](MusicLibraryStore& s) {
             SavedPlaylist smart = playlistNamed(s, "Smart");
             smart.kind = SavedPlaylistKind::manual;
             s.replacePlaylist(smart);
         }},
        {"a playlist deleted", [&](MusicLibraryStore& s) { s.deletePlaylist(playlistNamed(s, "Two").id); }},
        {"an import", [&](MusicLibraryStore& s) {
             s.applyMusicXMLImport({}, {MusicXMLPlaylistImport{"1", std::nullopt, "One", false, songs({7, 3, 9})},
                                           MusicXMLPlaylistImport{"2", std::nullopt, "Imported", false, songs({4, 5, 6})}});
         }},
    };
    // 3 and 4 swap names and 1 moves; then 5 takes 6's place (a playlist
    // naming both keeps the first), and 7 moves twice.
    const QList<QPair<QString, LibraryTrackSource>> swapped{
        {song(3), source(song(4))}, {song(4), source(song(3))}, {song(1), source(QStringLiteral("/n/01.flac"))}};
    const QList<QPair<QString, LibraryTrackSource>> chained{{song(5), source(song(6))},
        {song(7), source(QStringLiteral("/n/07.flac"))}, {QStringLiteral("/n/07.flac"), source(QStringLiteral("/n/70.flac"))}};
    // Last, every record moves: more records than the playlists name.
    QList<QPair<QString, LibraryTrackSource>> everyRecord;
    const auto moveEveryRecord = [&](MusicLibraryStore& s) {
        everyRecord.clear();
        for (const LibraryTrackRecord& record : s.tracks())
            everyRecord.append({record.id, source(QStringLiteral("/o") + record.id)});
        s.relinkRecords(everyRecord);
    };
    const QList<std::pair<std::function<void(MusicLibraryStore&)>, std::function<QHash<QString, QString>()>>> relinks{
        {[&](MusicLibraryStore& s) { s.relinkRecords(swapped); },
            [] {
                return QHash<QString, QString>{
                    {song(3), song(4)}, {song(4), song(3)}, {song(1), QStringLiteral("/n/01.flac")}};
            }},
        {[&](MusicLibraryStore& s) { s.relinkRecordsTakingPlaces(chained); },
            [] {
                return QHash<QString, QString>{{song(5), song(6)}, {song(7), QStringLiteral("/n/70.flac")},
                    {QStringLiteral("/n/07.flac"), QStringLiteral("/n/70.flac")}};
            }},
        {moveEveryRecord,
            [&] {
                QHash<QString, QString> newIDByOldKey;
                for (const auto& [from, to] : everyRecord)
                    newIDByOldKey.insert(from, to.id);
                return newIDByOldKey;
            }},
        // The same worked out aside (an organizer's run), the playlists'
        // members with it.
        {[&](MusicLibraryStore& s) {
             everyRecord.clear();
             for (const LibraryTrackRecord& record : s.tracks())
                 everyRecord.append({record.id, source(QStringLiteral("/p") + record.id)});
             EXPECT_TRUE(s.applyPreparedRelink(MusicLibraryStore::prepareRelinkRecords(s.relinkBase(), everyRecord)));
         },
            [&] {
                QHash<QString, QString> newIDByOldKey;
                for (const auto& [from, to] : everyRecord)
                    newIDByOldKey.insert(from, to.id);
                return newIDByOldKey;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeScratchFolder(QStringLiteral("members")) + QStringLiteral("/MusicLibrary.json");
        {
            MusicLibraryStore made(std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes));
            QStringList ids;
            for (int n = 1; n <= 40; ++n)
                ids.append(song(n));
            made.noteTracks(sources(ids), {});
            manual(made, QStringLiteral("One"), songs({1, 2, 3, 4, 5, 6}));
            manual(made, QStringLiteral("Two"), songs({4, 7, 3}));
            manual(made, QStringLiteral("Three"), songs({8}));
            made.addPlaylist(QStringLiteral("Smart"), std::nullopt, SavedPlaylistKind::smart, songs({3, 5}), {}, true,
                {}, {}, {});
            made.flushPersistence();
        }
        // Loaded, so that the index made at load is the one changed.
        MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes));
        c.change(store);
        ASSERT_TRUE(store.indexesMatchRecords());
        for (const auto& [relink, newIDByOldKey] : relinks) {
            const QList<SavedPlaylist> before = store.playlists();
            relink(store);
            EXPECT_TRUE(store.indexesMatchRecords());
            for (const SavedPlaylist& was : before) {
                SCOPED_TRACE(was.name.toStdString());
                const SavedPlaylist now = playlistNamed(store, was.name);
                const QList<QString> expected = was.kind == SavedPlaylistKind::manual
                    ? followedOneByOne(was.trackIDs, newIDByOldKey())
                    : was.trackIDs;
                EXPECT_EQ(now.trackIDs, expected);
                if (expected == was.trackIDs) {
                    EXPECT_EQ(now.modifiedAt, was.modifiedAt);
                }
            }
        }
    }
}
