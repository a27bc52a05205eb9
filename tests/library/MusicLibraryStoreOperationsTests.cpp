/*
 * Checks the operations that change a MusicLibraryStore, and the counts, views and file identities
 * it keeps, by calling its public methods and reading the result back. Each test that uses a store
 * builds its own Fixture, with three records held in memory and a scratch path for the file. A
 * create call hands back a copy of the new folder or playlist as it was then, so tests look it up
 * again by id to see later changes. Revision numbers taken before and after a call tell whether it
 * counted as a change. Where files on disk are looked at in the background, the tests wait for the
 * result.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryFileIdentity.h>
#include <library/LibraryLimits.h>
#include <library/LibraryNormalization.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <functional>
#include <limits>

using namespace vesk;
using namespace vesk::test;

namespace {

// The path serves both as the record's id and as its file URL. The default title matters to later
// tests: their smart rules look for "tit", which "Title" contains.
LibraryTrackSource source(const QString& path, const QString& title = QStringLiteral("Title"))
{
    return {path, QUrl::fromLocalFile(path), title, {}, {}, {}, {}};
}

// The order of the members is a rule: path must stand before store, since members are initialized
// in order of declaration and the repository is built from path.
struct Fixture {
    QString path = makeScratchFolder(QStringLiteral("ops")) + QStringLiteral("/MusicLibrary.json");
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes)};

    Fixture()
    {
        // These become three records, a, b and c in that order, and the counts in the tests below
        // start from them: 3 for a smart playlist without rules or limit.
        store.noteTracks({source("/m/A/X/a.flac"), source("/m/A/X/b.flac"), source("/m/A/X/c.flac")}, {});
    }
    // Finds a playlist as the store holds it now. Fetch it again after a change of the store
    // instead of holding on to the reference, as the tests here do.
    const SavedPlaylist& playlist(const QUuid& id)
    {
        for (const SavedPlaylist& p : store.playlists()) {
            if (p.id == id)
                return p;
        }
        // An unknown id gives an empty playlist, so a wrong id shows up as a failed expectation.
        // It is static because the reference returned must outlive the call.
        static SavedPlaylist none;
        return none;
    }
};

} // namespace

TEST(MusicLibraryStoreFolders, NamesAreMadeUniqueAmongSiblings)
{
    Fixture f;
    // A name of spaces alone counts as no name and gives the default one.
    EXPECT_EQ(f.store.createFolder(QStringLiteral("  "), std::nullopt)->name, QStringLiteral("New Folder"));
    const auto other = f.store.createFolder(QStringLiteral("Other"), std::nullopt);
    // The lower case name still takes "New Folder 2": names are compared without regard to case.
    // With "New Folder" taken as well, the next unnamed folder has to become "New Folder 3".
    f.store.renameFolder(other->id, QStringLiteral("new folder 2"));
    EXPECT_EQ(f.store.createFolder(QString(), std::nullopt)->name, QStringLiteral("New Folder 3"));
    const auto parent = f.store.createFolder(QStringLiteral("Parent"), std::nullopt);
    // Only siblings have to differ, so the same name is free again inside another parent.
    EXPECT_EQ(f.store.createFolder(QStringLiteral("New Folder"), parent->id)->name, QStringLiteral("New Folder"));
    // A parent id that names no folder is dropped and the folder is made at the top level.
    EXPECT_FALSE(f.store.createFolder(QStringLiteral("X"), QUuid::createUuid())->parentID.has_value());
}

// A suffixed name still fits the name length, so the next load does not cut
// the suffix off and make two siblings' names equal again.
TEST(MusicLibraryStoreFolders, SuffixedNameFitsTheNameLength)
{
    Fixture f;
    // 128 characters is the full length a name may have here. The suffix " 2" takes two of them,
    // so the base is cut to 126 and 126 + 2 = 128 again.
    const QString base(128, u'b');
    EXPECT_EQ(f.store.createFolder(base, std::nullopt)->name, base);
    const QString second = f.store.createFolder(base, std::nullopt)->name;
    EXPECT_EQ(second, QString(126, u'b') + QStringLiteral(" 2"));
    EXPECT_EQ(LibraryNormalization::characterCount(second), 128);
    // A playlist may bear the name of a folder beside it: the folder called base already exists,
    // yet the first playlist keeps the name whole. Only the second playlist, which meets another
    // playlist, gets the suffix.
    EXPECT_EQ(f.store.addPlaylist(base, std::nullopt, SavedPlaylistKind::manual, {}, {}, true, {}, {}, {})->name, base);
    EXPECT_EQ(f.store.addPlaylist(base, std::nullopt, SavedPlaylistKind::manual, {}, {}, true, {}, {}, {})->name,
        second);
    // The second store reads the file at the same path, so the changes have to be written out
    // before it is built.
    f.store.flushPersistence();
    MusicLibraryStore reloaded(std::make_shared<JSONMusicLibraryRepository>(f.path, kMaxLibraryFileBytes));
    QSet<QString> names;
    for (const PlaylistFolder& folder : reloaded.folders())
        names.insert(folder.name);
    // Comparing sets is enough: had both names been cut to the same text on loading, the set would
    // hold one name instead of two.
    EXPECT_EQ(names, (QSet<QString>{base, second}));
}

TEST(MusicLibraryStoreFolders, RenameAndCapsChangeNothingWhenThereIsNothingToDo)
{
    Fixture f;
    const auto a = f.store.createFolder(QStringLiteral("A"), std::nullopt);
    f.store.createFolder(QStringLiteral("B"), std::nullopt);
    const qint64 revision = f.store.revision();
    // A blank new name leaves the old one in place, where createFolder would fall back to the
    // default name.
    f.store.renameFolder(a->id, QStringLiteral(" \n"));
    EXPECT_EQ(f.store.folders()[0].name, QStringLiteral("A"));
    // Renaming does not add a suffix: the name "B" is taken by a sibling, and the folder still
    // gets exactly that.
    f.store.renameFolder(a->id, QStringLiteral("B"));
    EXPECT_EQ(f.store.folders()[0].name, QStringLiteral("B"));
    // The two renames together move the revision by two, although the blank one left the name as
    // it was.
    EXPECT_EQ(f.store.revision(), revision + 2);
    // Ids that name nothing are ignored without an error, and the revision stays where it was, so
    // nothing looks changed to whoever compares it.
    f.store.renameFolder(QUuid::createUuid(), QStringLiteral("C"));
    f.store.deleteFolder(QUuid::createUuid());
    f.store.deletePlaylist(QUuid::createUuid());
    EXPECT_EQ(f.store.revision(), revision + 2);
}

TEST(MusicLibraryStoreFolders, DeletingAFolderLiftsOnlyItsDirectContent)
{
    Fixture f;
    // The tree is F > G > H, with playlist P in G and Q in F. Deleting F, itself at the top level,
    // must lift G and Q to the top, while H and P stay in G, as their own parent is still there.
    const auto F = f.store.createFolder(QStringLiteral("F"), std::nullopt);
    const auto G = f.store.createFolder(QStringLiteral("G"), F->id);
    const auto H = f.store.createFolder(QStringLiteral("H"), G->id);
    const auto P = f.store.addPlaylist(QStringLiteral("P"), G->id, SavedPlaylistKind::manual, {}, {}, true, {}, {}, {});
    const auto Q = f.store.addPlaylist(QStringLiteral("Q"), F->id, SavedPlaylistKind::manual, {}, {}, true, {}, {}, {});
    f.store.deleteFolder(F->id);
    EXPECT_FALSE(f.store.existingFolderID(F->id));
    for (const PlaylistFolder& folder : f.store.folders()) {
        if (folder.id == G->id) {
            EXPECT_FALSE(folder.parentID.has_value());
        }
        if (folder.id == H->id) {
            EXPECT_EQ(folder.parentID, G->id);
        }
    }
    EXPECT_EQ(f.playlist(P->id).folderID, G->id);
    EXPECT_FALSE(f.playlist(Q->id).folderID.has_value());
    // Q is the copy from its creation, so its time is the older one. Equal times are allowed
    // because both steps can fall within one tick of the clock.
    EXPECT_GE(f.playlist(Q->id).modifiedAt, Q->modifiedAt);
}

TEST(MusicLibraryStorePlaylists, CreateReplaceAndRemoveTracks)
{
    Fixture f;
    // The ids hold a duplicate and one without a record, and both are dropped while the order of
    // the rest is kept. Everything that belongs to smart playlists is passed too, to show that a
    // manual one stores none of it: rules, sort field and limit end up empty and matchesAllRules
    // goes back to true.
    const auto manual = f.store.addPlaylist(QString(), std::nullopt, SavedPlaylistKind::manual,
        {"/m/A/X/a.flac", "/m/A/X/b.flac", "/m/A/X/a.flac", "/m/missing.flac"},
        {makeRule(SmartPlaylistField::year, SmartPlaylistComparison::equals, "1")}, false,
        SmartPlaylistSortField::title, true, 5);
    EXPECT_EQ(manual->name, QStringLiteral("New Playlist"));
    EXPECT_EQ(manual->trackIDs, (QList<QString>{"/m/A/X/a.flac", "/m/A/X/b.flac"}));
    EXPECT_TRUE(manual->rules.isEmpty() && manual->matchesAllRules && !manual->smartSortField && !manual->smartLimit);

    // The limit is clamped from above, 250000 to 100000, while a limit of 0 below means no limit
    // at all and is stored as empty.
    const auto smart = f.store.addPlaylist(QString(), std::nullopt, SavedPlaylistKind::smart, {}, {}, true, {}, {}, 250000);
    EXPECT_EQ(smart->name, QStringLiteral("Smart Playlist"));
    EXPECT_EQ(smart->smartLimit, 100000);
    EXPECT_FALSE(f.store.addPlaylist(QString(), std::nullopt, SavedPlaylistKind::smart, {}, {}, true, {}, {}, 0)->smartLimit);

    // Replacing a playlist puts the new values through the same cleaning as creating one: the name
    // is trimmed, the sort field of a manual playlist is dropped, and a folder id that names no
    // folder becomes the top level.
    SavedPlaylist edited = *manual;
    edited.name = QStringLiteral("  Renamed ");
    edited.smartSortField = SmartPlaylistSortField::year;
    edited.folderID = QUuid::createUuid();
    f.store.replacePlaylist(edited);
    EXPECT_EQ(f.playlist(manual->id).name, QStringLiteral("Renamed"));
    EXPECT_FALSE(f.playlist(manual->id).smartSortField.has_value());
    EXPECT_FALSE(f.playlist(manual->id).folderID.has_value());

    // Of these four ids only c is new. Ids already in the playlist are skipped and keep their
    // place, and repeats within the call do not add twice.
    f.store.addTracks({"/m/A/X/a.flac", "/m/A/X/a.flac", "/m/A/X/c.flac", "/m/A/X/a.flac"}, manual->id);
    EXPECT_EQ(f.playlist(manual->id).trackIDs, (QList<QString>{"/m/A/X/a.flac", "/m/A/X/b.flac", "/m/A/X/c.flac"}));

    // The next four calls each have nothing to do: a track that is not a member, two calls on a
    // smart playlist, whose tracks come from its rules, and an add of one unknown id and one
    // present member. None may move the revision.
    qint64 revision = f.store.revision();
    f.store.removeTracks({"/m/missing.flac"}, manual->id);
    f.store.removeTracks({"/m/A/X/a.flac"}, smart->id);
    f.store.addTracks({"/m/A/X/a.flac"}, smart->id);
    f.store.addTracks({"/m/missing.flac", "/m/A/X/b.flac"}, manual->id);
    EXPECT_EQ(f.store.revision(), revision);
    // Taking out two tracks in one call is one change, so the revision goes up by one and not by
    // two.
    f.store.removeTracks({"/m/A/X/a.flac", "/m/A/X/c.flac"}, manual->id);
    EXPECT_EQ(f.playlist(manual->id).trackIDs, (QList<QString>{"/m/A/X/b.flac"}));
    EXPECT_EQ(f.store.revision(), revision + 1);
}

TEST(MusicLibraryStorePlaylists, RecordCountIsCachedUntilTheNextChange)
{
    Fixture f;
    const auto smart = f.store.addPlaylist(QStringLiteral("All"), std::nullopt, SavedPlaylistKind::smart, {}, {},
        true, {}, {}, {});
    // A smart playlist without rules matches each record, so its count is the size of the library.
    // Noting d must drop the count held from this call, or the second one would still say 3.
    EXPECT_EQ(f.store.recordCount(*smart), 3);
    f.store.noteTracks({source("/m/A/X/d.flac")}, {});
    EXPECT_EQ(f.store.recordCount(*smart), 4);
    EXPECT_EQ(f.store.records(*smart).size(), 4);
}

// A playlist's records are a view of the library as it was: later changes
// (an edit, a play, a removed record) do not reach it, and reading it
// never changes the store.
TEST(MusicLibraryStorePlaylists, RecordsStayAsTheyWereWhenFetched)
{
    Fixture f;
    const auto manual = f.store.addPlaylist(QStringLiteral("Manual"), std::nullopt, SavedPlaylistKind::manual,
        {"/m/A/X/c.flac", "/m/A/X/a.flac"}, {}, true, {}, {}, {});
    // The view is taken before the changes, and a plain copy of it beside it, so that the two can
    // be compared once the store has moved on.
    const LibraryTrackRecordView view = f.store.records(*manual);
    const QList<LibraryTrackRecord> before = view.toList();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(view[0].id, QStringLiteral("/m/A/X/c.flac"));
    EXPECT_EQ(view.at(1).id, QStringLiteral("/m/A/X/a.flac"));

    LibraryTrackRecord edited = *f.store.record("/m/A/X/c.flac");
    edited.title = QStringLiteral("Edited");
    f.store.applyEditedRecords({edited});
    f.store.updateRecord("/m/A/X/a.flac", QDateTime::currentDateTimeUtc());
    // Relinking a onto b's id makes b's own record give way. The relinked record keeps the play
    // just counted for a, which is why playCount is 1 under b's id at the end.
    f.store.relinkRecord("/m/A/X/a.flac", source("/m/A/X/b.flac"));

    EXPECT_EQ(view.toList(), before);
    QStringList titles;
    for (const LibraryTrackRecord& record : view)
        titles.append(record.title);
    EXPECT_EQ(titles, (QStringList{"Title", "Title"}));
    // The playlist has to be looked up again: the copy held in manual still lists a's old id,
    // while the store's own playlist now names b in its place.
    const LibraryTrackRecordView now = f.store.records(f.playlist(manual->id));
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0].title, QStringLiteral("Edited"));
    EXPECT_EQ(now[1].id, QStringLiteral("/m/A/X/b.flac"));
    EXPECT_EQ(now[1].playCount, 1);
}

TEST(MusicLibraryStoreRecords, NotingQueueTracks)
{
    Fixture f;
    // The source gave only a path and a title, so artist, album and format are worked out from the
    // path: /m/A/X/a.flac gives artist A, album X and format FLAC.
    const LibraryTrackRecord a = *f.store.record(QStringLiteral("/m/A/X/a.flac"));
    EXPECT_EQ(a.artist, QStringLiteral("A"));
    EXPECT_EQ(a.album, QStringLiteral("X"));
    EXPECT_EQ(a.fileFormat, QStringLiteral("FLAC"));
    EXPECT_EQ(a.rating, 0);
    EXPECT_EQ(a.customVolume, 1.0);
    EXPECT_FALSE(a.isFavorite);

    // Same new track twice in one call: one record; favourites are set, never cleared.
    const qsizetype before = f.store.tracks().size();
    f.store.noteTracks({source("/m/new.mp3"), source("/m/A/X/a.flac"), source("/m/new.mp3")}, {"/m/A/X/a.flac"});
    EXPECT_EQ(f.store.tracks().size(), before + 1);
    EXPECT_TRUE(f.store.record(QStringLiteral("/m/A/X/a.flac"))->isFavorite);
    f.store.noteTracks({source("/m/A/X/a.flac")}, {});
    EXPECT_TRUE(f.store.record(QStringLiteral("/m/A/X/a.flac"))->isFavorite);

    // A CUE track whose segment changed: only the file fields follow.
    LibraryTrackSource cue{"/m/live.flac#cue=2:30", QUrl::fromLocalFile("/m/live.flac"), "Two", "Sub", "Term", 30.0, 60.0};
    f.store.noteTracks({cue}, {});
    // One play is counted first, so that there is something of the user's for the second noting to
    // leave alone.
    f.store.updateRecord(cue.id, utc(2024, 1, 1));
    // Both the segment end and the title differ from the record now. Noting again takes over the
    // end, 60 to 75, and leaves the title "Two", since a title may have been edited in the
    // library.
    cue.segmentEnd = 75.0;
    cue.title = QStringLiteral("Other title");
    const qint64 revision = f.store.revision();
    f.store.noteTracks({cue}, {});
    const LibraryTrackRecord noted = *f.store.record(cue.id);
    EXPECT_EQ(noted.virtualSegmentEnd, 75.0);
    EXPECT_EQ(noted.title, QStringLiteral("Two"));
    EXPECT_EQ(noted.playCount, 1);
    EXPECT_EQ(f.store.revision(), revision + 1);
    // The record already ends at 75, and the title that still differs does not count as a change,
    // so the revision stays.
    f.store.noteTracks({cue}, {});
    EXPECT_EQ(f.store.revision(), revision + 1);
}

// A new record knows its file as it is when noted, and who noted it: the
// same file after a rename, not a copy renamed over it; noting it again
// changes neither, and neither counts as the user's.
TEST(MusicLibraryStoreRecords, NewRecordsKnowTheirFiles)
{
    Fixture f;
    const QString folder = makeScratchFolder(QStringLiteral("identity"));
    const QString song = folder + QStringLiteral("/song.flac");
    const QString renamed = folder + QStringLiteral("/renamed.flac");
    {
        // The file object lives in a block of its own, so that it is closed and its 100 bytes are
        // written out before the store looks at the size.
        QFile file(song);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(100, 'a')), 100);
    }
    // The last argument tells that a watched folder noted the track. The second call leaves it out
    // and names a file that does not exist, which gives the opposite of both facts: no flag and an
    // empty identity.
    f.store.noteTracks({source(song)}, {}, true);
    f.store.noteTracks({source("/m/A/X/gone.flac")}, {});
    // Looked at on the pool, written a moment later.
    ASSERT_TRUE(waitUntil([&] { return !f.store.record(song)->fileIdentity.isEmpty(); }));
    const LibraryTrackRecord noted = *f.store.record(song);
    EXPECT_TRUE(noted.notedByWatchedFolder);
    EXPECT_TRUE(LibraryFileIdentity::isWellFormed(noted.fileIdentity)) << noted.fileIdentity.toStdString();
    EXPECT_TRUE(noted.holdsOnlyWhatNotingGave());
    EXPECT_TRUE(f.store.record(QStringLiteral("/m/A/X/gone.flac"))->fileIdentity.isEmpty());
    EXPECT_FALSE(f.store.record(QStringLiteral("/m/A/X/gone.flac"))->notedByWatchedFolder);
    // Noting the song without the flag does not take the flag back: the whole record is compared,
    // flag and identity included.
    f.store.noteTracks({source(song)}, {});
    EXPECT_EQ(*f.store.record(song), noted);

    // A rename within a folder keeps the inode, so the identity found under the new name is the
    // one recorded.
    ASSERT_TRUE(QFile::rename(song, renamed));
    EXPECT_EQ(LibraryFileIdentity::at(renamed), noted.fileIdentity);
    // The copy is made while the first file still exists, so it cannot be given the same inode.
    // Both files hold the same 100 bytes, so the size alone could not tell them apart. The old
    // file is removed before the last step because QFile::rename does not replace an existing
    // file.
    ASSERT_TRUE(QFile::copy(renamed, song + QStringLiteral(".tmp")));
    ASSERT_TRUE(QFile::remove(renamed));
    ASSERT_TRUE(QFile::rename(song + QStringLiteral(".tmp"), renamed));
    EXPECT_NE(LibraryFileIdentity::at(renamed), noted.fileIdentity);
    EXPECT_TRUE(LibraryFileIdentity::at(song).isEmpty());
}

// A file written anew under its name, or written to where it is, is another
// file to what a record knew of it: told so, the record knows it as it is
// now, whatever moves of files came meanwhile.
TEST(MusicLibraryStoreRecords, RecordsRenewWhatTheyKnowOfAFileWrittenAgain)
{
    Fixture f;
    const QString folder = makeScratchFolder(QStringLiteral("renewed"));
    const QString song = folder + QStringLiteral("/song.flac");
    const QString staged = folder + QStringLiteral("/.song.flac.tmp");
    // WriteOnly empties the file first and Append adds to its end, so one helper both writes a
    // file anew and grows it in place. The file is closed on return, before anything looks at it.
    const auto write = [](const QString& path, QIODevice::OpenMode mode, qsizetype bytes) {
        QFile file(path);
        return file.open(mode) && file.write(QByteArray(bytes, 'a')) == bytes;
    };
    ASSERT_TRUE(write(song, QIODevice::WriteOnly, 100));
    f.store.noteTracks({source(song)}, {}, true);
    // The first identity must have arrived before it is read below. An empty one would make the
    // next wait, for a different identity, end with this first look instead of the renewed one.
    ASSERT_TRUE(waitUntil([&] { return !f.store.record(song)->fileIdentity.isEmpty(); }));
    const QString noted = f.store.record(song)->fileIdentity;

    // A converter's copy renamed over it: another inode.
    ASSERT_TRUE(write(staged, QIODevice::WriteOnly, 100));
    // std::rename replaces the file already at that name on POSIX systems, which QFile::rename
    // refuses to do.
    ASSERT_EQ(std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(song).constData()), 0);
    f.store.renewFileIdentities({song});
    ASSERT_TRUE(waitUntil([&] { return f.store.record(song)->fileIdentity != noted; }));
    EXPECT_EQ(f.store.record(song)->fileIdentity, LibraryFileIdentity::at(song));

    // A tag saved in place that grows it, told of while a move of files is
    // followed: the look is made again once the move is in.
    const QString rewritten = f.store.record(song)->fileIdentity;
    // Appending keeps the inode and grows the file from 100 to 116 bytes, so here the size is
    // enough to make the identity another one.
    ASSERT_TRUE(write(song, QIODevice::Append, 16));
    // The second path has no record. It stands in the list to show that such a path does not keep
    // the recorded one from being renewed.
    f.store.renewFileIdentities({song, folder + QStringLiteral("/unrecorded.flac")});
    f.store.setAppliedFileMoves(f.store.appliedFileMoves() + 1);
    ASSERT_TRUE(waitUntil([&] { return f.store.record(song)->fileIdentity != rewritten; }));
    EXPECT_EQ(f.store.record(song)->fileIdentity, LibraryFileIdentity::at(song));
}

// A file is the one a record knew by its device, inode and size, and its
// time written where both know one; an empty one never.
TEST(LibraryFileIdentity, TellsTheFileARecordKnew)
{
    struct Case {
        const char* recorded;
        const char* found;
        bool same;
    };
    // The fields are device, inode, size and time, in that order. After the matching rows, each
    // row changes a single field, as 4800 to 4816 for the size, so that a comparison leaving one
    // field out fails on its own row. A size of 0 is never the same file, even where all four
    // fields agree.
    const Case cases[] = {
        {"2049:17:4800:1700000000123456789", "2049:17:4800:1700000000123456789", true},
        {"2049:17:4800", "2049:17:4800:1700000000123456789", true}, // known before times were
        {"2049:17:4800:1700000000123456789", "2049:17:4800:1700000009000000000", false}, // an inode used again
        {"2049:17:4800:1700000000123456789", "2049:17:4816:1700000000123456789", false},
        {"2049:17:4800:1700000000123456789", "2049:18:4800:1700000000123456789", false},
        {"2049:17:4800:1700000000123456789", "2050:17:4800:1700000000123456789", false},
        {"2049:17:0:1700000000123456789", "2049:17:0:1700000000123456789", false}, // a placeholder
        {"2049:17:4800:1700000000123456789", "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryFileIdentity::sameFile(QString::fromLatin1(c.recorded), QString::fromLatin1(c.found)), c.same)
            << c.recorded << " / " << c.found;
    // The time is optional, so three or four fields are well formed and a fifth is not.
    EXPECT_TRUE(LibraryFileIdentity::isWellFormed(u"1:2:3"));
    EXPECT_TRUE(LibraryFileIdentity::isWellFormed(u"1:2:3:4"));
    EXPECT_FALSE(LibraryFileIdentity::isWellFormed(u"1:2:3:4:5"));
}

// Counting a play at the largest count stays at the cap instead of wrapping
// around to a negative number. Loading and editing clamp counts far below
// it, so the record is set up in place.
TEST(MusicLibraryStoreRecords, PlayCountNeverOverflows)
{
    Fixture f;
    const QString id = QStringLiteral("/m/A/X/a.flac");
    // The loop writes straight into the first record, so the test stops here if that is not the
    // one it later asks for by id.
    ASSERT_EQ(f.store.tracks()[0].id, id);
    // The cap is one below the largest value. From max - 2 a play counts up to max - 1 in the
    // ordinary way, and from max, where adding one would overflow, the count also ends at max - 1.
    for (qint64 start : {std::numeric_limits<qint64>::max() - 2, std::numeric_limits<qint64>::max()}) {
        const_cast<LibraryTrackRecord&>(f.store.tracks()[0]).playCount = start;
        f.store.updateRecord(id, utc(2024, 2, 2));
        EXPECT_EQ(f.store.record(id)->playCount, std::numeric_limits<qint64>::max() - 1);
        EXPECT_EQ(f.store.record(id)->lastPlayed, utc(2024, 2, 2));
    }
}

TEST(MusicLibraryStoreRecords, EditingFavouritesAndRelinking)
{
    Fixture f;
    const QString a = QStringLiteral("/m/A/X/a.flac");
    const QString b = QStringLiteral("/m/A/X/b.flac");
    LibraryTrackRecord edited = *f.store.record(a);
    // Storing a record equal to the one held, or clearing a favourite that is not set, is no
    // change and must not move the revision.
    qint64 revision = f.store.revision();
    f.store.applyEditedRecords({edited});
    f.store.setFavorite(false, a);
    EXPECT_EQ(f.store.revision(), revision);
    // Edits are normalized before they are stored: a rating of 9 is clamped to 5, and a blank
    // title leaves "Title" in place. This call and the favourite after it are the two steps of the
    // revision.
    edited.rating = 9;
    edited.title = QStringLiteral("  ");
    f.store.updateRecords({edited});
    EXPECT_EQ(f.store.record(a)->rating, 5);
    EXPECT_EQ(f.store.record(a)->title, QStringLiteral("Title"));
    f.store.setFavorite(true, a);
    EXPECT_EQ(f.store.revision(), revision + 2);

    // Retitling a CUE record drops its artwork search term; an ordinary one keeps it.
    LibraryTrackSource cue{"/m/live.flac#cue=2:30", QUrl::fromLocalFile("/m/live.flac"), "Two", "Sub", "Term", 30.0, 60.0};
    f.store.noteTracks({cue}, {});
    LibraryTrackRecord cueRecord = *f.store.record(cue.id);
    cueRecord.title = QStringLiteral("Renamed");
    f.store.applyEditedRecords({cueRecord});
    EXPECT_FALSE(f.store.record(cue.id)->virtualArtworkSearchTerm.has_value());

    // Relinking a onto b's id keeps a's metadata, drops b, and merges playlists.
    const auto both = f.store.addPlaylist(QStringLiteral("Both"), std::nullopt, SavedPlaylistKind::manual,
        {b, QStringLiteral("/m/A/X/c.flac"), a}, {}, true, {}, {}, {});
    // The playlist held b, c, a. With a now called b it would list b twice, so the later one is
    // dropped and b, c remains. The rating of 5 was a's, which shows whose record lives on under
    // the id.
    f.store.relinkRecord(a, source(b));
    EXPECT_EQ(f.store.record(b)->rating, 5);
    EXPECT_FALSE(f.store.record(a).has_value());
    EXPECT_EQ(f.playlist(both->id).trackIDs, (QList<QString>{b, QStringLiteral("/m/A/X/c.flac")}));
    // A record has left the list, so those behind it may have moved up. Each id must still lead to
    // the place where its record stands now, or lookups by id would return another track.
    const LibraryRecordList& records = f.store.tracks();
    for (const LibraryTrackRecord& r : records)
        EXPECT_EQ(f.store.trackIndexByID().value(r.id), std::find(records.begin(), records.end(), r) - records.begin());
}

// Edits are stored in the order given: of two edits of one record the later
// wins, even when it puts back what the record held before, and a list
// larger than a part of the parallel pass keeps that order across parts.
TEST(MusicLibraryStoreRecords, EditsOfOneRecordApplyInOrder)
{
    Fixture f;
    const QString a = QStringLiteral("/m/A/X/a.flac");
    const LibraryTrackRecord original = *f.store.record(a);
    LibraryTrackRecord renamed = original;
    renamed.title = QStringLiteral("Renamed");
    const qint64 revision = f.store.revision();
    // The call ends where it began and still moves the revision, once for the whole list and not
    // once for each edit.
    f.store.applyEditedRecords({renamed, original});
    EXPECT_EQ(f.store.record(a)->title, original.title);
    EXPECT_EQ(f.store.revision(), revision + 1);

    // All 20000 edits are of one record: the first renames it, the one at 12000 rates it, and the
    // last is the original. Each edit is a whole record, so the last one settles all fields and
    // the rating of 3 must not shine through, even if another part of the pass handled it.
    QList<LibraryTrackRecord> many(20000, original);
    many.first() = renamed;
    many[12000].rating = 3;
    f.store.applyEditedRecords(many);
    EXPECT_EQ(f.store.record(a)->title, original.title);
    EXPECT_EQ(f.store.record(a)->rating, 0);
    // Now the last edit differs from the record held, so its title must win over the 19999 edits
    // before it, and the rating is still 0.
    many.last().title = QStringLiteral("Last");
    f.store.applyEditedRecords(many);
    EXPECT_EQ(f.store.record(a)->title, QStringLiteral("Last"));
    EXPECT_EQ(f.store.record(a)->rating, 0);

    // Many distinct records, normalized as one by one; an unchanged one and
    // an unknown id change nothing.
    QList<LibraryTrackSource> sources;
    for (int i = 0; i < 20000; ++i)
        sources.append(source(QStringLiteral("/m/many/%1.flac").arg(i)));
    f.store.noteTracks(sources, {});
    QList<LibraryTrackRecord> edits;
    for (int i = 0; i < 20000; ++i) {
        LibraryTrackRecord record = *f.store.record(sources[i].id);
        // Record 7 is handed in unchanged amid the changed ones. The others get stray spaces,
        // which normalizing trims at the ends and joins inside: "  Edited  0 " becomes "Edited 0".
        if (i != 7)
            record.title = QStringLiteral("  Edited  %1 ").arg(i);
        edits.append(record);
    }
    // An edit whose id names no record is skipped and does not add one, as the last expectation
    // checks.
    edits.append(makeRecord(QStringLiteral("/m/unknown.flac"), QStringLiteral("Unknown")));
    const qint64 before = f.store.revision();
    f.store.applyEditedRecords(edits);
    EXPECT_EQ(f.store.revision(), before + 1);
    EXPECT_EQ(f.store.record(sources[0].id)->title, QStringLiteral("Edited 0"));
    EXPECT_EQ(f.store.record(sources[7].id)->title, QStringLiteral("Title"));
    EXPECT_EQ(f.store.record(sources[19999].id)->title, QStringLiteral("Edited 19999"));
    EXPECT_FALSE(f.store.record(QStringLiteral("/m/unknown.flac")));
}

TEST(MusicLibraryStoreRecords, RecordIDsCompareUnderCanonicalEquivalence)
{
    Fixture f;
    // The same visible text in two forms: é as the single character U+00E9, and as e followed by
    // the combining accent U+0301. File systems and other sources may hand over either.
    const QString composed = QStringLiteral("/m/caf\u00e9.mp3");
    const QString decomposed = QStringLiteral("/m/cafe\u0301.mp3");
    f.store.noteTracks({source(composed)}, {});
    EXPECT_TRUE(f.store.record(decomposed).has_value());
    const qsizetype count = f.store.tracks().size();
    // Noting the other form has to find the record already there. Comparing ids by their code
    // units alone would add the same file a second time.
    f.store.noteTracks({source(decomposed)}, {});
    EXPECT_EQ(f.store.tracks().size(), count);
}

TEST(MusicLibraryStoreRecords, LibraryOrderAndDerivedValues)
{
    LibraryTrackRecord one = makeRecord("/1", "Zeta");
    one.discNumber = 1;
    one.trackNumber = 2;
    LibraryTrackRecord two = makeRecord("/2", "Alpha");
    two.discNumber = 1;
    two.trackNumber = 2;
    LibraryTrackRecord noDisc = makeRecord("/3", "Beta");
    // sortedRecords tells whether its first argument goes before its second. Disc and track are
    // equal here, so the title decides: Alpha before Zeta.
    EXPECT_TRUE(MusicLibraryStore::sortedRecords(two, one));
    // A record with a disc and track number goes before one without, although by title Beta would
    // come before Zeta. Asking the other way round must give false, since a sort needs an order
    // that does not contradict itself.
    EXPECT_TRUE(MusicLibraryStore::sortedRecords(one, noDisc));
    EXPECT_FALSE(MusicLibraryStore::sortedRecords(noDisc, one));
    LibraryTrackRecord other = makeRecord("/4", "A", "aardvark");
    EXPECT_TRUE(MusicLibraryStore::sortedRecords(other, one));
    // An album artist takes precedence in the order: "aardvark" put this record first, and "Zz",
    // trimmed of its spaces, now puts it behind.
    other.albumArtist = QStringLiteral("  Zz ");
    EXPECT_EQ(other.displayAlbumArtist(), QStringLiteral("Zz"));
    EXPECT_FALSE(MusicLibraryStore::sortedRecords(other, one));

    LibraryTrackRecord timed = makeRecord("/t");
    // An end time is valid only if it comes after the start: 30 with a start of 45 gives none. A
    // negative start does not stand in the way, so the end of 30 holds again below.
    timed.endTime = 30;
    timed.startTime = 45;
    EXPECT_FALSE(timed.validEndTime().has_value());
    timed.startTime = -5;
    EXPECT_EQ(timed.validEndTime(), 30.0);
}

// A change of the folders or playlists leaves the records revision and the
// counts it cannot have moved; a count is never kept past a change of what
// it counted, even within one clock tick.
TEST(MusicLibraryStorePlaylists, CountsOutliveChangesThatCannotMoveThem)
{
    Fixture f;
    const auto manual = f.store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
        {"/m/A/X/a.flac"}, {}, true, {}, {}, {});
    const auto all = f.store.addPlaylist(QStringLiteral("All"), std::nullopt, SavedPlaylistKind::smart, {}, {}, true,
        {}, {}, {});
    // This rule looks at the names of the folders that playlists lie in, not at the records alone.
    // That makes its count depend on folders and playlists as well, unlike the count of the
    // playlist All.
    const SmartPlaylistRule inRoad{QUuid::createUuid(), SmartPlaylistField::playlistFolder,
        SmartPlaylistComparison::contains, QStringLiteral("road")};
    const auto road = f.store.addPlaylist(QStringLiteral("Road"), std::nullopt, SavedPlaylistKind::smart, {},
        {inRoad}, true, {}, {}, {});
    // The two lookups differ on purpose: recordCount counts when it has to, while keptRecordCount
    // only reports a number still held and is empty otherwise. Using the first where the second is
    // meant would hide a dropped count.
    const auto count = [&](const QUuid& id) { return f.store.recordCount(f.playlist(id)); };
    const auto kept = [&](const QUuid& id) { return f.store.keptRecordCount(f.playlist(id)); };
    EXPECT_EQ(count(manual->id), 1);
    EXPECT_EQ(count(all->id), 3);
    EXPECT_EQ(count(road->id), 0);

    const qint64 records = f.store.recordsRevision();
    // An empty folder moves no record, so the records revision and the counts of Mix and All must
    // hold.
    const auto folder = f.store.createFolder(QStringLiteral("On the Road"), std::nullopt);
    EXPECT_EQ(f.store.recordsRevision(), records);
    EXPECT_EQ(kept(manual->id), 1);
    EXPECT_EQ(kept(all->id), 3);
    // Its rules read the playlist folders: counted again.
    EXPECT_EQ(kept(road->id), std::nullopt);
    SavedPlaylist moved = f.playlist(manual->id);
    moved.folderID = folder->id;
    // Mix now lies in "On the Road", which contains "road" whatever the case. Its one track a
    // therefore matches the rule, and Road goes from 0 to 1.
    f.store.replacePlaylist(moved);
    EXPECT_EQ(count(road->id), 1);

    // Two edits in a row: the second is counted, not the first.
    f.store.addTracks({"/m/A/X/b.flac"}, manual->id);
    EXPECT_EQ(count(manual->id), 2);
    f.store.addTracks({"/m/A/X/c.flac"}, manual->id);
    EXPECT_EQ(count(manual->id), 3);

    f.store.noteTracks({source("/m/A/X/d.flac")}, {});
    // This is one step from the value taken before the folder was made, so none of the folder and
    // playlist changes in between moved the records revision.
    EXPECT_EQ(f.store.recordsRevision(), records + 1);
    EXPECT_EQ(kept(all->id), std::nullopt);
    EXPECT_EQ(count(all->id), 4);
}

// A change of a few records' values (a play, an edit, a favourite) or files
// (a relink) keeps every manual playlist's count (followed, when it names
// a relinked record) and each smart playlist's whose rules and order read
// nothing that changed (a relinked record's id orders ties); a new record,
// or one giving its place up, keeps no smart playlist's.
TEST(MusicLibraryStorePlaylists, CountsOutliveRecordEditsThatCannotMoveThem)
{
    const auto rule = [](SmartPlaylistField field, SmartPlaylistComparison comparison, const QString& value) {
        return QList<SmartPlaylistRule>{SmartPlaylistRule{QUuid::createUuid(), field, comparison, value}};
    };
    // The four flags say, for each playlist made below, whether its count must still be held after
    // the change.
    struct Case {
        const char* what;
        std::function<void(MusicLibraryStore&)> change;
        bool manual, titled, played, byPlays;
    };
    // Builds a change that edits a copy of a's record and stores it through the store. The
    // function is captured by value because the argument is gone by the time the case runs.
    const auto edited = [](const std::function<void(LibraryTrackRecord&)>& change) {
        return [change](MusicLibraryStore& store) {
            LibraryTrackRecord record = *store.record("/m/A/X/a.flac");
            change(record);
            store.applyEditedRecords({record});
        };
    };
    // The flags follow from what each playlist reads. A play touches the play count, which Played
    // tests and Top sorts by, so both lose theirs. A new title touches the rule of Titled and of
    // Top, but not Played. Nothing here reads a rating or a favourite, so all four keep their
    // counts.
    for (const Case& c : {
             Case{"a play", [](MusicLibraryStore& s) { s.updateRecord("/m/A/X/a.flac", QDateTime::currentDateTimeUtc()); },
                 true, true, false, false},
             Case{"a new title", edited([](LibraryTrackRecord& r) { r.title = "Tango"; }), true, false, true, false},
             Case{"a rating", edited([](LibraryTrackRecord& r) { r.rating = 4; }), true, true, true, true},
             Case{"a favourite", [](MusicLibraryStore& s) { s.setFavorite(true, "/m/A/X/a.flac"); }, true, true, true,
                 true},
             Case{"a new record", [](MusicLibraryStore& s) { s.noteTracks({source("/m/A/X/d.flac")}, {}); }, true,
                 false, false, false},
             Case{"a member relinked", [](MusicLibraryStore& s) { s.relinkRecords({{"/m/A/X/a.flac", source("/m/B/a.flac")}}); },
                 true, true, true, false},
             Case{"another record relinked",
                 [](MusicLibraryStore& s) { s.relinkRecords({{"/m/A/X/b.flac", source("/m/B/b.flac")}}); }, true, true,
                 true, false},
             Case{"a record taking another's place",
                 [](MusicLibraryStore& s) { s.relinkRecord("/m/A/X/b.flac", source("/m/A/X/c.flac")); }, true, false,
                 false, false},
         }) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto manual = f.store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
            {"/m/A/X/a.flac", "/m/A/X/d.flac"}, {}, true, {}, {}, {});
        // At the start all three records are called "Title" and match. Renaming one to "Tango"
        // takes it out, so a count wrongly held would be off by one.
        const auto titled = f.store.addPlaylist(QStringLiteral("Titled"), std::nullopt, SavedPlaylistKind::smart, {},
            rule(SmartPlaylistField::title, SmartPlaylistComparison::contains, "tit"), true, {}, {}, {});
        const auto played = f.store.addPlaylist(QStringLiteral("Played"), std::nullopt, SavedPlaylistKind::smart, {},
            rule(SmartPlaylistField::playCount, SmartPlaylistComparison::greaterThan, "0"), true, {}, {}, {});
        // The limit of 2 is below the three matching records, so the order decides which two are
        // in. All play counts start at 0, which leaves the ids to settle the ties, and that is why
        // relinking a record drops this count.
        const auto byPlays = f.store.addPlaylist(QStringLiteral("Top"), std::nullopt, SavedPlaylistKind::smart, {},
            rule(SmartPlaylistField::title, SmartPlaylistComparison::contains, "tit"), true,
            SmartPlaylistSortField::playCount, false, 2);
        // Counts have to be made before the change, since one that was never made could not be
        // kept.
        for (const auto& p : {manual, titled, played, byPlays})
            f.store.recordCount(f.playlist(p->id));
        c.change(f.store);
        // Besides telling whether a count is held, this compares it with the records fetched
        // afresh, so a count that was kept but is wrong fails too.
        const auto kept = [&](const std::optional<SavedPlaylist>& p) {
            const std::optional<qint64> count = f.store.keptRecordCount(f.playlist(p->id));
            if (count) {
                EXPECT_EQ(*count, f.store.records(f.playlist(p->id)).size()) << qPrintable(p->name);
            }
            return count.has_value();
        };
        EXPECT_EQ(kept(manual), c.manual);
        EXPECT_EQ(kept(titled), c.titled);
        EXPECT_EQ(kept(played), c.played);
        EXPECT_EQ(kept(byPlays), c.byPlays);
    }
}

// Counts made over a copy of the library (as on a pool thread) are the
// store's own, and are kept only while the records are those counted.
TEST(MusicLibraryStorePlaylists, CountsMadeAsideAgreeAndAreKeptWhileTheRecordsHold)
{
    Fixture f;
    const auto manual = f.store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
        {"/m/A/X/a.flac", "/m/missing.flac", "/m/A/X/c.flac"}, {}, true, {}, {}, {});
    const auto limited = f.store.addPlaylist(QStringLiteral("Two"), std::nullopt, SavedPlaylistKind::smart, {}, {},
        true, {}, {}, 2);
    // The copy carries the playlists and both revisions along, so the counts made from it can
    // later be matched to the state they belong to.
    const MusicLibraryStore::RecordCountSource copy = f.store.recordCountSource();
    const auto counts = MusicLibraryStore::countRecords(copy, copy.playlists, [] { return false; });
    ASSERT_EQ(counts.size(), 2);
    for (const auto& [playlist, n] : counts)
        EXPECT_EQ(n, f.store.records(playlist).size()) << qPrintable(playlist.name);
    // Counting over the copy puts nothing into the store. The numbers are held only once they are
    // handed to keepRecordCounts.
    EXPECT_EQ(f.store.keptRecordCount(f.playlist(limited->id)), std::nullopt);

    // Noting d moves the records revision past the one in the copy, so the counts handed in next
    // are out of date and must be refused.
    f.store.noteTracks({source("/m/A/X/d.flac")}, {});
    f.store.keepRecordCounts(copy.revision, copy.recordsRevision, counts);
    EXPECT_EQ(f.store.keptRecordCount(f.playlist(limited->id)), std::nullopt);
    const MusicLibraryStore::RecordCountSource now = f.store.recordCountSource();
    // Counts from a fresh copy carry the current revisions and are taken. Both come to 2: the
    // manual playlist has records for a and c, and the other one is cut to 2 of 4 by its limit.
    f.store.keepRecordCounts(now.revision, now.recordsRevision,
        MusicLibraryStore::countRecords(now, now.playlists, [] { return false; }));
    EXPECT_EQ(f.store.keptRecordCount(f.playlist(manual->id)), 2);
    EXPECT_EQ(f.store.keptRecordCount(f.playlist(limited->id)), 2);
}

// A manual playlist's kept count follows a change of the records or of its
// members by the ids the change touched: it stays kept, and is what counting
// the playlist anew over the records gives (a member naming no record, as
// one whose record was taken out, counts nothing until a record takes its
// name). A change of more ids than are followed drops the counts instead.
TEST(MusicLibraryStorePlaylists, ManualCountsFollowChangesExactly)
{
    // The Fixture brings a, b and c. Below, d is added, and e is added and taken out again, so
    // that e is an id some playlists name without a record behind it.
    const QString a = QStringLiteral("/m/A/X/a.flac"), b = QStringLiteral("/m/A/X/b.flac"),
                  c = QStringLiteral("/m/A/X/c.flac"), d = QStringLiteral("/m/A/X/d.flac"),
                  e = QStringLiteral("/m/A/X/e.flac");
    struct Case {
        const char* what;
        std::function<void(MusicLibraryStore&, const QUuid& mix)> apply;
        bool kept = true;
    };
    // Relinks in two steps: the new records are worked out from a base taken from the store, then
    // applied in one go. ASSERT_TRUE leaves only this lambda when it fails, so the checks after
    // the change still run.
    const auto prepared = [](const QList<QPair<QString, LibraryTrackSource>>& moves) {
        return [moves](MusicLibraryStore& s, const QUuid&) {
            ASSERT_TRUE(s.applyPreparedRelink(MusicLibraryStore::prepareRelinkRecords(s.relinkBase(), moves)));
        };
    };
    // With a this makes kFollowedMemberKeys + 1 ids, one more than are followed. Only a names a
    // record, so it is the number of ids handed over that drops the counts, not the number of
    // records removed.
    QSet<QString> tooMany{a};
    for (qsizetype i = 0; i < MusicLibraryStore::kFollowedMemberKeys; ++i)
        tooMany.insert(QStringLiteral("/m/gone/%1.flac").arg(i));
    // Before each change Mix (a, b, d, e) counts 3, Pair (b, c) counts 2 and Lone (e) counts 0,
    // since e has no record. When e's file arrives, Mix must go to 4 and Lone to 1 while Pair
    // stays. When a and b are taken out, Mix and Pair both fall to 1.
    for (const Case& testCase : {
             Case{"a member's file arriving", [&](MusicLibraryStore& s, const QUuid&) { s.noteTracks({source(e)}, {}); }},
             Case{"a file no playlist names arriving",
                 [](MusicLibraryStore& s, const QUuid&) { s.noteTracks({source("/m/B/f.flac")}, {}); }},
             Case{"members taken out", [&](MusicLibraryStore& s, const QUuid&) { s.removeRecords({a, b}); }},
             Case{"members relinked",
                 [&](MusicLibraryStore& s, const QUuid&) {
                     s.relinkRecords({{a, source("/m/B/a.flac")}, {b, source("/m/B/b.flac")}});
                 }},
             Case{"names swapped", [&](MusicLibraryStore& s, const QUuid&) { s.relinkRecords({{a, source(c)}, {c, source(a)}}); }},
             Case{"a member taking a missing member's name",
                 [&](MusicLibraryStore& s, const QUuid&) { s.relinkRecords({{b, source(e)}}); }},
             Case{"a record taking another's place",
                 [&](MusicLibraryStore& s, const QUuid&) { s.relinkRecord(b, source(c)); }},
             Case{"a chain of moves",
                 [&](MusicLibraryStore& s, const QUuid&) {
                     s.relinkRecordsTakingPlaces({{a, source("/m/B/a.flac")}, {"/m/B/a.flac", source(e)}});
                 }},
             Case{"members relinked aside", prepared({{a, source(e)}, {d, source("/m/B/d.flac")}})},
             Case{"an edit in place",
                 [&](MusicLibraryStore& s, const QUuid&) {
                     // Neither a title nor a file identity changes an id, so no count may move
                     // here.
                     LibraryTrackRecord record = *s.record(a);
                     record.title = QStringLiteral("Tango");
                     s.applyEditedRecords({record});
                     s.noteFileIdentities({{b, b, QStringLiteral("file")}});
                 }},
             Case{"the playlist edited",
                 [&](MusicLibraryStore& s, const QUuid& mix) {
                     // Adding c takes Mix from 3 to 4. Taking out a and e leaves 3, because e had
                     // counted nothing. The replacement then names e, d, a missing id and a, of
                     // which only d and a have records, which makes 2.
                     s.addTracks({c}, mix);
                     s.removeTracks({a, e}, mix);
                     SavedPlaylist replaced = *s.playlists().constBegin();
                     replaced.trackIDs = {e, d, "/m/missing.flac", a};
                     s.replacePlaylist(replaced);
                 }},
             Case{"too many records taken out", [&](MusicLibraryStore& s, const QUuid&) { s.removeRecords(tooMany); },
                 false},
         }) {
        SCOPED_TRACE(testCase.what);
        Fixture f;
        // Both need a record when the playlists are made, because addPlaylist drops ids that name
        // none. Removing e's record afterwards leaves its id in Mix and Lone, which is the state
        // the cases are about.
        f.store.noteTracks({source(d), source(e)}, {});
        const auto mix = f.store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual,
            {a, b, d, e}, {}, true, {}, {}, {});
        const auto pair = f.store.addPlaylist(QStringLiteral("Pair"), std::nullopt, SavedPlaylistKind::manual, {b, c},
            {}, true, {}, {}, {});
        const auto lone = f.store.addPlaylist(QStringLiteral("Lone"), std::nullopt, SavedPlaylistKind::manual, {e}, {},
            true, {}, {}, {});
        // e's record goes, its members stay.
        f.store.removeRecords({e});
        // Gives each playlist a count to follow. Without it nothing would be held, and
        // keptRecordCount would be empty whatever the change did.
        for (const auto& p : {mix, pair, lone})
            f.store.recordCount(f.playlist(p->id));
        testCase.apply(f.store, mix->id);
        // The counts are followed by way of the ids, so the store's indexes are checked against
        // its records before the counts are judged.
        EXPECT_TRUE(f.store.indexesMatchRecords());
        for (const auto& p : {mix, pair, lone}) {
            const SavedPlaylist& playlist = f.playlist(p->id);
            // Read before anything counts the playlist again: a call of recordCount here would
            // make the number afresh and hide one that was dropped.
            const std::optional<qint64> kept = f.store.keptRecordCount(playlist);
            EXPECT_EQ(kept.has_value(), testCase.kept) << qPrintable(playlist.name);
            if (kept) {
                // The number to compare with is counted anew from the records and the id index by
                // the resolver, not taken from the counts the store holds, so a mistake in
                // following them cannot confirm itself.
                EXPECT_EQ(*kept, *LibraryPlaylistMembershipResolver::count(
                                     playlist, f.store.tracks(), f.store.trackIndexByID(), {}, false))
                    << qPrintable(playlist.name);
            }
        }
    }
}
