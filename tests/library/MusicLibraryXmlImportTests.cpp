/*
 * Checks what applyMusicXMLImport changes in a library that already has records, folders and
 * playlists. ImportFixture writes a JSON library file, opens a store on it and can flatten the
 * resulting folder tree into sorted lines. The tests pass hand-built import values, so no XML is
 * parsed here, and they use the store's revision to show that repeating an import changes nothing.
 */
#include "LibraryTestData.h"
#include "library/MusicXMLTrackImport.h"
#include "library/MusicXMLPlaylistImport.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonWriter.h>
#include <library/MusicLibraryStore.h>

#include <support/QtTestPrinters.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

// A library of the three records /m/a.flac, /m/b.flac, /m/c.flac and the
// given folders.
QString libraryFile(const QList<PlaylistFolder>& folders)
{
    MusicLibrarySnapshot snapshot;
    for (const char* name : {"a", "b", "c"})
        snapshot.tracks.append(makeRecord(QStringLiteral("/m/%1.flac").arg(QLatin1String(name)), QStringLiteral("Song")));
    snapshot.folders = folders;
    const QString path = makeScratchFolder(QStringLiteral("xml-import")) + QStringLiteral("/MusicLibrary.json");
    // value() takes for granted that the snapshot could be encoded; a fixture that breaks the
    // writer's rules fails here, before a store exists.
    writeFile(path, MusicLibraryJsonWriter::write(snapshot).value());
    return path;
}

// path must be declared before store: its initialiser writes the file, and the store's initialiser
// then opens that path.
struct ImportFixture {
    explicit ImportFixture(const QList<PlaylistFolder>& folders = {}) : path(libraryFile(folders)) { }

    QString path;
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes)};

    // Climbs from the folder to the top level and puts each name in front, so "Live" inside "Rock"
    // grows from "Live/" to "Rock/Live/". Without an id the result is empty, which stands for the
    // top level, and an id that no folder has ends the climb.
    QString folderPath(std::optional<QUuid> id) const
    {
        QString path;
        // The bound ends the climb should the parents form a circle, so a wrong merge shows as a
        // failed comparison and not as a hanging test.
        for (int guard = 0; id && guard < 64; ++guard) {
            const auto found = std::find_if(store.folders().begin(), store.folders().end(),
                [&](const PlaylistFolder& f) { return f.id == *id; });
            if (found == store.folders().end())
                break;
            path = found->name + u'/' + path;
            id = found->parentID;
        }
        return path;
    }

    // Every folder as "A/B/", every playlist as "A/Name = members" ("*" for
    // a smart one), sorted.
    QStringList describe() const
    {
        QStringList lines;
        for (const PlaylistFolder& folder : store.folders())
            lines.append(folderPath(folder.id));
        for (const SavedPlaylist& playlist : store.playlists()) {
            QStringList members;
            // Takes the letter at index 3, so "/m/a.flac" becomes "a". This holds only for
            // one-letter file names directly under /m.
            for (const QString& id : playlist.trackIDs)
                members.append(id.mid(3, 1));
            lines.append(folderPath(playlist.folderID) + playlist.name + QStringLiteral(" = ")
                + (playlist.kind == SavedPlaylistKind::smart ? QStringLiteral("*") : members.join(u',')));
        }
        // The expected lists must be written in this order, by character code: "Mix 2 = b" comes
        // before "Mix = *" because '2' sorts before '='.
        lines.sort();
        return lines;
    }
};

// Children name their parent by this id, which need not belong to a folder in the same import.
MusicXMLPlaylistImport folderImport(const char* id, const char* name, const char* parent = nullptr)
{
    MusicXMLPlaylistImport folder{QString::fromLatin1(id), std::nullopt, QString::fromLatin1(name), true, {}};
    if (parent)
        folder.parentExternalID = QString::fromLatin1(parent);
    return folder;
}

// The id is made from the name, so two playlists of one name would share it. A member such as
// "zzz" yields a path that no record has.
MusicXMLPlaylistImport playlistImport(const char* name, QStringList members, const char* parent = nullptr)
{
    MusicXMLPlaylistImport playlist{QStringLiteral("p-") + QString::fromLatin1(name), std::nullopt,
        QString::fromLatin1(name), false, {}};
    for (const QString& member : members)
        playlist.trackPaths.append(QStringLiteral("/m/%1.flac").arg(member));
    if (parent)
        playlist.parentExternalID = QString::fromLatin1(parent);
    return playlist;
}

} // namespace

TEST(MusicLibraryXmlImport, CopiesPresentValuesOntoRecordsOnly)
{
    ImportFixture f;
    // Gives b a rating and a comment that its import below leaves out, so the test can see that
    // absent values do not erase stored ones. The edit comes before the copy in "before".
    LibraryTrackRecord rated = *f.store.record(QStringLiteral("/m/b.flac"));
    rated.rating = 3;
    rated.comment = QStringLiteral("keep");
    f.store.applyEditedRecords({rated});
    const LibraryRecordList before = f.store.tracks();

    MusicXMLTrackImport a;
    // The path has to be cleaned to /m/a.flac before it can match a record.
    a.url = QUrl::fromLocalFile(QStringLiteral("/m/x/../a.flac"));
    // Nothing is left of this title after trimming, so it counts as absent and the record keeps
    // its own.
    a.title = QStringLiteral("  ");
    a.artist = QStringLiteral(" Imported ");
    // Out of range on purpose: 100 is stored as 5, and the volume of 3.0 below as 2.0.
    a.rating = 100;
    a.year = 1999;
    a.customVolume = 3.0;
    a.lastPlayed = utc(1960, 1, 1);
    a.isFavorite = true;
    MusicXMLTrackImport b;
    b.url = QUrl::fromLocalFile(QStringLiteral("/m/b.flac"));
    b.playCount = 4;
    MusicXMLTrackImport missing;
    // No record has this path, and the import must not create one: the library still holds three
    // tracks afterwards.
    missing.url = QUrl::fromLocalFile(QStringLiteral("/m/none.flac"));
    missing.title = QStringLiteral("None");

    f.store.applyMusicXMLImport({a, b, missing}, {});
    const LibraryTrackRecord ra = *f.store.record(QStringLiteral("/m/a.flac"));
    // Relies on /m/a.flac being the first track, as libraryFile appends it first.
    EXPECT_EQ(ra.title, before[0].title);
    EXPECT_EQ(ra.artist, "Imported");
    EXPECT_EQ(ra.rating, 5);
    EXPECT_EQ(ra.year, 1999);
    EXPECT_EQ(ra.customVolume, 2.0);
    EXPECT_EQ(ra.lastPlayed, utc(1960, 1, 1));
    EXPECT_TRUE(ra.isFavorite);
    EXPECT_EQ(ra.album, before[0].album);
    const LibraryTrackRecord rb = *f.store.record(QStringLiteral("/m/b.flac"));
    EXPECT_EQ(rb.rating, 3);
    EXPECT_EQ(rb.comment, "keep");
    EXPECT_EQ(rb.playCount, 4);
    EXPECT_EQ(f.store.tracks().size(), 3);

    // The same import again, and one naming no record, change nothing.
    const qint64 revision = f.store.revision();
    f.store.applyMusicXMLImport({a, b, missing}, {});
    f.store.applyMusicXMLImport({missing}, {});
    // Trimmed and clamped values must be compared in their stored form: " Imported " against
    // "Imported", 100 against 5. Comparing the raw values would count as a change each time.
    EXPECT_EQ(f.store.revision(), revision);
}

// Folders and playlists merge by parent and name (ignoring case); a user's
// manual playlist only ever gains members.
TEST(MusicLibraryXmlImport, MergesFoldersAndPlaylists)
{
    struct Case {
        const char* name;
        std::function<void(MusicLibraryStore&)> setUp;
        QList<MusicXMLPlaylistImport> imports;
        QStringList expected;
    };
    // In the first case "a" is listed twice but kept once, and "Empty" is created although its
    // only member has no record. In the cycle, X and Y each name the other as parent, so neither
    // can be placed first and both end at the top level.
    const std::vector<Case> cases = {
        {"folders and playlists are created, an empty playlist too",
         [](MusicLibraryStore&) {},
         {folderImport("F", "Rock"), folderImport("G", "Live", "F"), playlistImport("Mix", {"a", "b", "a"}, "G"),
          playlistImport("Empty", {"zzz"})},
         {"Empty = ", "Rock/", "Rock/Live/", "Rock/Live/Mix = a,b"}},
        {"a child listed before its parent is created inside it",
         [](MusicLibraryStore&) {},
         {folderImport("G", "Child", "F"), folderImport("F", "Parent")},
         {"Parent/", "Parent/Child/"}},
        {"a cycle and a missing parent end at the top level",
         [](MusicLibraryStore&) {},
         {folderImport("X", "One", "Y"), folderImport("Y", "Two", "X"), folderImport("Z", "Three", "nowhere"),
          playlistImport("Lost", {"c"}, "nowhere")},
         {"Lost = c", "One/", "Three/", "Two/"}},
        {"folders and a manual playlist differing in case are reused; members only added",
         [](MusicLibraryStore& store) {
             const auto rock = store.createFolder(QStringLiteral("ROCK"), std::nullopt);
             // Needs the id of the folder made just above, so the order of these calls matters.
             const auto live = store.createFolder(QStringLiteral("live"), rock->id);
             // Starts with c and a. The import brings a and b: a is there already and b goes to
             // the end, giving "c,a,b", while the stored spelling "MIX" stays.
             store.addPlaylist(QStringLiteral("MIX"), live->id, SavedPlaylistKind::manual,
                 {QStringLiteral("/m/c.flac"), QStringLiteral("/m/a.flac")}, {}, true, std::nullopt, std::nullopt,
                 std::nullopt);
         },
         {folderImport("F", "Rock"), folderImport("G", "Live", "F"), playlistImport("mix", {"a", "b"}, "G")},
         {"ROCK/", "ROCK/live/", "ROCK/live/MIX = c,a,b"}},
        {"a smart playlist of the same name is left alone",
         [](MusicLibraryStore& store) {
             // A smart playlist is no target for imported members, so the import makes a manual
             // one beside it under the next free name, "Mix 2".
             store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::smart, {},
                 {makeRule(SmartPlaylistField::title, SmartPlaylistComparison::contains, QStringLiteral("a"))}, true,
                 std::nullopt, std::nullopt, std::nullopt);
         },
         {playlistImport("Mix", {"b"})},
         {"Mix 2 = b", "Mix = *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        c.setUp(f.store);
        f.store.applyMusicXMLImport({}, c.imports);
        EXPECT_EQ(f.describe(), c.expected);
        // Importing the same file again finds what the first import made.
        const qint64 revision = f.store.revision();
        const QStringList once = f.describe();
        // The repeat is checked only where the import had no need of a numbered name.
        if (!once.join(u'\n').contains(QLatin1String("Mix 2"))) {
            f.store.applyMusicXMLImport({}, c.imports);
            EXPECT_EQ(f.store.revision(), revision);
            EXPECT_EQ(f.describe(), once);
        }
    }
}

TEST(MusicLibraryXmlImport, KeepsToTheFolderCap)
{
    QList<PlaylistFolder> folders = {makeFolder(QStringLiteral("Top"))};
    // Copied as a value, because the appends below may move the list's elements.
    const QUuid top = folders[0].id;
    // "Top" counts towards the cap, so the loop adds one folder fewer than the cap, starting with
    // "F1".
    while (folders.size() < kMaxLibraryFolders)
        folders.append(makeFolder(QStringLiteral("F%1").arg(folders.size()), top));
    ImportFixture f(folders);
    ASSERT_EQ(f.store.folders().size(), kMaxLibraryFolders);
    // Reused in the first pass; the orphan is dropped in the top-level pass.
    f.store.applyMusicXMLImport({}, {folderImport("T", "top"), folderImport("O", "Top", "nowhere"),
                                        playlistImport("In", {"a"}, "T")});
    EXPECT_EQ(f.store.folders().size(), kMaxLibraryFolders);
    ASSERT_EQ(f.store.playlists().size(), 1);
    // The import's "T" must lead to the existing "Top" even though no folder can be added any
    // more.
    EXPECT_EQ(f.store.playlists()[0].folderID, top);
}
