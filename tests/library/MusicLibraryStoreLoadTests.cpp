/*
 * Loads a music library from JSON files on disk and checks what the store makes of them: damaged
 * entries are repaired, a broken file falls back to its backup or is kept, and good data survives
 * a save and a reload. The helpers build JSON objects, document() turns them into file bytes, and
 * Library ties a scratch folder to one repository from which stores are opened. A test must write
 * its file before it calls open(), because the store's contents are checked straight after that.
 * Stores opened through the same Library share its repository, so the completed write count runs
 * on from one store to the next.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <core/VeskAtomicPersistence.h>
#include <library/MusicLibraryJsonWriter.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Turns a small number into a fixed UUID by padding it to 12 decimal digits in the last group, so
// uuid(10) ends in 000000000010. Tests can then refer to the same folder or playlist by number in
// the JSON and in the checks.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Some values are untidy on purpose, and the repair test relies on them: the artist has stray
// spaces and loads as "The Band", rating 9 comes down to 5, and the format "mp3" becomes "MP3".
// Changing them here changes what that test proves.
QJsonObject trackObject(const QString& id, const QString& path, const QString& title = QStringLiteral("T"))
{
    return QJsonObject{{"id", id}, {"path", path}, {"title", title}, {"artist", "  The   Band "}, {"album", "Al"},
        {"genre", ""}, {"composer", ""}, {"work", ""}, {"movement", ""}, {"rating", 9}, {"playCount", 3},
        {"dateAdded", "2024-01-02T12:00:00Z"}, {"customVolume", 1}, {"startTime", 0}, {"fileFormat", "mp3"},
        {"isFavorite", false}};
}

QJsonObject folderObject(int id, const QString& name, int parent = 0)
{
    QJsonObject o{{"id", uuid(id)}, {"name", name}, {"createdAt", "2024-01-01T00:00:00Z"}};
    // Parent 0 means a top-level folder and leaves the key out entirely, so 0 can't be used as a
    // parent's number.
    if (parent)
        o.insert("parentID", uuid(parent));
    return o;
}

// The kind goes in as raw text. Optional keys such as folderID, smartLimit and smartSortField are
// absent; a test that needs them inserts them afterwards.
QJsonObject playlistObject(int id, const QString& name, const QString& kind, QJsonArray trackIDs, QJsonArray rules = {})
{
    return QJsonObject{{"id", uuid(id)}, {"name", name}, {"kind", kind}, {"trackIDs", trackIDs}, {"rules", rules},
        {"matchesAllRules", true}, {"createdAt", "2024-01-01T00:00:00Z"}, {"modifiedAt", "2024-01-01T00:00:00Z"}};
}

// Gives the exact bytes of a library file. The defaults make a version 1 file without folders or
// playlists; passing 2 makes one the store refuses to load.
QByteArray document(QJsonArray tracks, QJsonArray folders = {}, QJsonArray playlists = {}, int version = 1)
{
    return QJsonDocument(QJsonObject{{"version", version}, {"tracks", tracks}, {"folders", folders},
                             {"playlists", playlists}})
        .toJson(QJsonDocument::Compact);
}

// The members initialise in the order they are declared: path needs folder, and repository needs
// path, so keep this order.
struct Library {
    QString folder = makeScratchFolder(QStringLiteral("library"));
    QString path = folder + QStringLiteral("/MusicLibrary.json");
    std::shared_ptr<JSONMusicLibraryRepository> repository
        = std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes);

    std::unique_ptr<MusicLibraryStore> open() { return std::make_unique<MusicLibraryStore>(repository); }
    QStringList corruptCopies() const
    {
        // The copies' names begin with a dot, so without QDir::Hidden the list would be empty on
        // systems that hide such files, and checks for "no copies" would pass for the wrong
        // reason.
        return QDir(folder).entryList({QStringLiteral(".vesk-corrupt-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    }
};

const PlaylistFolder* folderNamed(const MusicLibraryStore& store, const QString& name)
{
    for (const PlaylistFolder& f : store.folders()) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// Compares parsed UUIDs rather than text, and returns null if no playlist has that id.
const SavedPlaylist* playlistWithID(const MusicLibraryStore& store, int id)
{
    for (const SavedPlaylist& p : store.playlists()) {
        if (p.id == QUuid::fromString(uuid(id)))
            return &p;
    }
    return nullptr;
}

} // namespace

TEST(MusicLibraryStoreLoad, RepairsAHandDamagedFile)
{
    Library library;
    // 200 characters is over the 128 that folder and playlist names are cut to. Three in a row
    // make a 600 character title, which is over the 512 limit for titles.
    const QString longName = QString(200, u'n');
    // The slash and 4095 letters make exactly 4096 characters, the longest path that is kept. The
    // "long" track adds one more, 4097, and is dropped.
    const QString path4096 = u'/' + QString(4095, u'p');
    const QJsonArray tracks{
        trackObject("/m/a.mp3", "/m/a.mp3", "   "),
        trackObject("/m/a.mp3", "/m/duplicate.mp3"),
        trackObject("", "/m/no-id.mp3"),
        trackObject("relative", "Music/a.mp3"),
        trackObject("nul", QStringLiteral("/m/a\u0000b.mp3")),
        trackObject("long", path4096 + u'p'),
        trackObject("limit", path4096),
        trackObject("/m/b.mp3", "/m/b.mp3", longName + longName + longName),
    };
    // Seven folders go in and six come out: only the second use of id 1 is dropped. Bad parents (a
    // circle, itself, the unknown 99) cost a folder its place in the tree, not its existence, and
    // the blank name becomes "Folder".
    const QJsonArray folders{
        folderObject(1, "A", 2), folderObject(2, "B", 1),   // a circle
        folderObject(3, "Self", 3), folderObject(4, "Orphan", 99),
        folderObject(5, longName), folderObject(6, " \n "),
        folderObject(1, "Duplicate of A"),
    };
    // A smart playlist carrying things that don't fit it: a stored track list, which is emptied,
    // and "contains" on the numeric rating field, which loads as greaterThan.
    QJsonObject smart = playlistObject(12, "Smart", "smart", {"/m/a.mp3"},
        {QJsonObject{{"id", uuid(50)}, {"field", "rating"}, {"comparison", "contains"}, {"value", "3"}}});
    // Above the ceiling, so it loads as 100000. The zero limit below is different: it loads as no
    // limit at all.
    smart.insert("smartLimit", 200000);
    QJsonObject smartZero = playlistObject(13, "", "smart", {});
    smartZero.insert("smartLimit", 0);
    // The reverse case, a manual playlist with a rule, a sort field and an unknown folder, all of
    // which are removed. Its tracks b, missing, a, b shrink to b, a: the unknown id and the repeat
    // go, and the order of first appearance stays.
    QJsonObject manual = playlistObject(10, longName, "manual", {"/m/b.mp3", "/m/missing.mp3", "/m/a.mp3", "/m/b.mp3"},
        {QJsonObject{{"id", uuid(51)}, {"field", "year"}, {"comparison", "equals"}, {"value", "1"}}});
    manual.insert("smartSortField", "title");
    manual.insert("folderID", uuid(98));
    // The last entry reuses id 10. As with tracks, the first one wins, so five playlists become
    // four.
    const QJsonArray playlists{manual, playlistObject(11, "Dup", "manual", {}), smart, smartZero,
        playlistObject(10, "Same id", "manual", {})};
    writeFile(library.path, document(tracks, folders, playlists));

    auto store = library.open();
    EXPECT_TRUE(store->errorText().isEmpty());
    // Repairs made while loading don't count as a change, so the revision still stands at 0.
    EXPECT_EQ(store->revision(), 0);

    // Records: the first of an id survives, unusable paths are dropped.
    QStringList ids;
    for (const LibraryTrackRecord& r : store->tracks())
        ids << r.id;
    EXPECT_EQ(ids, (QStringList{"/m/a.mp3", "limit", "/m/b.mp3"}));
    EXPECT_EQ(store->trackIndexByID().size(), 3);
    const LibraryTrackRecord a = store->tracks()[0];
    EXPECT_EQ(a.path, QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(a.title, QStringLiteral("a"));
    EXPECT_EQ(a.artist, QStringLiteral("The Band"));
    EXPECT_EQ(a.rating, 5);
    EXPECT_EQ(a.fileFormat, QStringLiteral("MP3"));
    EXPECT_EQ(store->tracks()[2].title.size(), 512);

    // Folders: A loses its parent (its walk found the circle), B stays under A.
    ASSERT_NE(folderNamed(*store, "A"), nullptr);
    EXPECT_FALSE(folderNamed(*store, "A")->parentID.has_value());
    EXPECT_EQ(folderNamed(*store, "B")->parentID, QUuid::fromString(uuid(1)));
    EXPECT_FALSE(folderNamed(*store, "Self")->parentID.has_value());
    EXPECT_FALSE(folderNamed(*store, "Orphan")->parentID.has_value());
    EXPECT_NE(folderNamed(*store, QString(128, u'n')), nullptr);
    EXPECT_NE(folderNamed(*store, "Folder"), nullptr);
    EXPECT_EQ(folderNamed(*store, "Duplicate of A"), nullptr);
    EXPECT_EQ(store->folders().size(), 6);

    // Playlists.
    EXPECT_EQ(store->playlists().size(), 4);
    const SavedPlaylist* m = playlistWithID(*store, 10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, QString(128, u'n'));
    EXPECT_EQ(m->trackIDs, (QList<QString>{"/m/b.mp3", "/m/a.mp3"}));
    EXPECT_TRUE(m->rules.isEmpty());
    EXPECT_FALSE(m->smartSortField.has_value());
    EXPECT_FALSE(m->folderID.has_value());
    const SavedPlaylist* s = playlistWithID(*store, 12);
    EXPECT_TRUE(s->trackIDs.isEmpty());
    EXPECT_EQ(s->smartLimit, 100000);
    EXPECT_EQ(s->rules.value(0).comparison, SmartPlaylistComparison::greaterThan);
    EXPECT_FALSE(playlistWithID(*store, 13)->smartLimit.has_value());
    EXPECT_EQ(playlistWithID(*store, 13)->name, QStringLiteral("Smart Playlist"));

    // Nothing is written until a change or the quit.
    EXPECT_EQ(library.repository->writer().completedWriteCount(), 0u);
}

// One unreadable date makes the whole primary file unusable, not just that track. Opening the
// store then loads the backup, puts its bytes in place of the primary and sets the bad bytes aside
// in a corrupt copy, all without an error text or a flush.
TEST(MusicLibraryStoreLoad, BrokenPrimaryFallsBackToTheBackup)
{
    Library library;
    const QByteArray good = document({trackObject("/m/a.mp3", "/m/a.mp3")});
    QJsonObject badDate = trackObject("/m/b.mp3", "/m/b.mp3");
    badDate.insert("dateAdded", "yesterday");
    const QByteArray bad = document({badDate});
    writeFile(library.path, bad);
    writeFile(VeskAtomicPersistence::backupPath(library.path), good);

    auto store = library.open();
    ASSERT_EQ(store->tracks().size(), 1);
    EXPECT_EQ(store->tracks()[0].id, QStringLiteral("/m/a.mp3"));
    EXPECT_TRUE(store->errorText().isEmpty());
    EXPECT_EQ(readFile(library.path), good);
    ASSERT_EQ(library.corruptCopies().size(), 1);
    EXPECT_EQ(readFile(library.folder + u'/' + library.corruptCopies()[0]), bad);
}

// An unusable file is kept: the store starts empty and says so, writes
// nothing while nothing changes, and sets the file aside before it saves.
TEST(MusicLibraryStoreLoad, UnusableFileIsKeptAndReported)
{
    // An empty backup means that no backup file is written at all. The first case is well-formed
    // JSON refused for its version alone; the second has nothing readable in either place.
    const struct {
        const char* name;
        QByteArray primary;
        QByteArray backup;
    } cases[] = {
        {"newer version", document({trackObject("/m/a.mp3", "/m/a.mp3")}, {}, {}, 2), {}},
        {"both copies broken", "{\"tracks\":[", "not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        writeFile(library.path, c.primary);
        if (!c.backup.isEmpty())
            writeFile(VeskAtomicPersistence::backupPath(library.path), c.backup);
        {
            // The inner scope destroys this store before the files are compared, so a write made
            // on destruction would be caught as well.
            auto store = library.open();
            EXPECT_TRUE(store->tracks().isEmpty());
            EXPECT_FALSE(store->errorText().isEmpty());
            store->flushPersistence();
        }
        EXPECT_EQ(readFile(library.path), c.primary);
        EXPECT_EQ(library.repository->writer().completedWriteCount(), 0u);
        EXPECT_TRUE(library.corruptCopies().isEmpty());

        auto store = library.open();
        // This is the first real change, which allows a save. The unusable file must be moved out
        // of the way before the new one takes its path.
        store->createFolder(QStringLiteral("New"), std::nullopt);
        store->flushPersistence();
        const QStringList copies = library.corruptCopies();
        // One copy when only the primary existed, two when a broken backup was set aside too.
        ASSERT_EQ(copies.size(), c.backup.isEmpty() ? 1 : 2);
        QList<QByteArray> kept;
        for (const QString& copy : copies)
            kept << readFile(library.folder + u'/' + copy);
        // The copies are listed by name, which says nothing about which is the primary, so its
        // bytes are looked for among all of them.
        EXPECT_TRUE(kept.contains(c.primary));
        // A repository of its own makes this store depend on the disk alone, not on anything the
        // earlier stores left in the shared one.
        auto reopened = std::make_unique<MusicLibraryStore>(
            std::make_shared<JSONMusicLibraryRepository>(library.path, kMaxLibraryFileBytes));
        EXPECT_EQ(reopened->folders().size(), 1);
        EXPECT_TRUE(reopened->errorText().isEmpty());
    }
}

TEST(MusicLibraryStoreLoad, MissingFileStartsEmptyQuietlyAndQuitWritesIt)
{
    Library library;
    auto store = library.open();
    EXPECT_TRUE(store->tracks().isEmpty());
    EXPECT_TRUE(store->errorText().isEmpty());
    // Unlike the unusable file above, a missing file has nothing to protect, so this flush writes
    // an empty library even though nothing changed.
    store->flushPersistence();
    EXPECT_EQ(library.repository->writer().completedWriteCount(), 1u);
    // Pins down the end of the file: the version is the last key, the JSON is compact and no
    // newline follows.
    EXPECT_TRUE(readFile(library.path).endsWith("\"version\":1}"));
}

TEST(MusicLibraryStoreLoad, RoundTripThroughTheStoreAndTheDisk)
{
    Library library;
    {
        auto store = library.open();
        // The second track is a segment from 30 to 60 seconds, so its id carries a cue suffix
        // while its URL names the plain file. The trip must keep the two apart.
        store->noteTracks({{"/m/x/y/1.flac", QUrl::fromLocalFile("/m/x/y/1.flac"), "One", {}, {}, {}, {}},
                              {"/m/x/y/2.flac#cue=2:30", QUrl::fromLocalFile("/m/x/y/2.flac"), "Two", "Sub", "Term", 30.0, 60.0}},
            {"/m/x/y/1.flac"});
        const auto top = store->createFolder(QStringLiteral("Top"), std::nullopt);
        const auto child = store->createFolder(QStringLiteral("Child"), top->id);
        store->addPlaylist(QStringLiteral("Mix"), child->id, SavedPlaylistKind::manual,
            {"/m/x/y/2.flac#cue=2:30", "/m/x/y/1.flac"}, {}, true, std::nullopt, std::nullopt, std::nullopt);
        store->addPlaylist(QStringLiteral("Loved"), top->id, SavedPlaylistKind::smart, {},
            {makeRule(SmartPlaylistField::favorite, SmartPlaylistComparison::isTrue, {})}, false,
            SmartPlaylistSortField::title, false, 10);
        store->updateRecord(QStringLiteral("/m/x/y/1.flac"), utc(2024, 6, 1));
        store->flushPersistence();
    }
    auto first = library.open();
    // Read before the flush below rewrites the file, while the third store is read after it. Their
    // equal snapshots show that loading and saving again changes nothing.
    auto second = std::make_unique<MusicLibraryStore>(
        std::make_shared<JSONMusicLibraryRepository>(library.path, kMaxLibraryFileBytes));
    EXPECT_EQ(first->tracks().size(), 2);
    EXPECT_EQ(first->folders().size(), 2);
    EXPECT_EQ(first->playlists().size(), 2);
    // Dates lose their fraction of a second on disk; after one load they are stable.
    first->flushPersistence();
    auto third = library.open();
    EXPECT_EQ(third->snapshot(), second->snapshot());
    EXPECT_EQ(third->tracks()[0].playCount, 1);
    EXPECT_TRUE(third->tracks()[0].isFavorite);
    EXPECT_EQ(third->tracks()[1].virtualSegmentEnd, 60.0);
}

// Records of Vesk's own working files that are gone (a staged tag write a
// watched folder once passed on) are dropped at load, with their playlist
// places, and the library is written again by itself; nothing else is
// dropped, and a library that lost nothing is not written.
TEST(MusicLibraryStoreLoad, DropsRecordsOfGoneWorkingFilesAndWritesTheLibraryOnce)
{
    Library library;
    // Music of its own, apart from the library's folder (whose writes sweep
    // stale staging files there).
    const QString music = makeScratchFolder(QStringLiteral("music"));
    // Has the form of a working file's name and is never created, so its record must go. The next
    // name has the same form but exists on disk, and is kept.
    const QString dead = music + QStringLiteral("/.vesk-export-5d0e1a52-8c1e-4f0b-9a57-3e2b6c7d8e9f.wav");
    const QString left = music + QStringLiteral("/.vesk-export-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.wav");
    const QString hidden = music + QStringLiteral("/.mine.wav"); // gone, but the user's own name
    writeFile(left, "RIFF");
    // The id differs from the path here. The record is dropped because its path is the gone
    // working file, and the playlist loses this id too.
    const QString segment = dead + QStringLiteral("#cue=2:30.000");
    // Five tracks become three. The missing mp3 stays although its file doesn't exist either:
    // being gone is not enough, the name must also be that of a working file.
    const QJsonArray tracks{trackObject("/m/missing.mp3", "/m/missing.mp3"), trackObject(dead, dead),
        trackObject(segment, dead), trackObject(left, left), trackObject(hidden, hidden)};
    const QJsonArray playlists{playlistObject(10, "Mix", "manual", {dead, "/m/missing.mp3", segment, left})};
    writeFile(library.path, document(tracks, {}, playlists));

    {
        auto store = library.open();
        QStringList ids;
        for (const LibraryTrackRecord& r : store->tracks())
            ids << r.id;
        EXPECT_EQ(ids, (QStringList{"/m/missing.mp3", left, hidden}));
        EXPECT_EQ(store->trackIndexByID().size(), 3);
        EXPECT_EQ(store->playlists().value(0).trackIDs, (QList<QString>{"/m/missing.mp3", left}));
        // Nothing is changed or flushed here, so the write can only come from the load itself. The
        // store stays open while the delayed save is awaited.
        ASSERT_TRUE(waitUntil([&] { return library.repository->writer().completedWriteCount() == 1; }));
    }
    EXPECT_FALSE(readFile(library.path).contains(".vesk-export-5d0e1a52"));

    auto reopened = library.open();
    EXPECT_EQ(reopened->tracks().size(), 3);
    // Expected to time out: it waits 400 ms beyond the save delay so that a late second write
    // would show. The count already stands at 1 from the first store, hence the test for more than
    // 1.
    EXPECT_FALSE(waitUntil([&] { return library.repository->writer().completedWriteCount() > 1; },
        std::chrono::milliseconds(MusicLibraryStore::kSaveDelayMilliseconds + 400)));
}
