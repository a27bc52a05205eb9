/*
 * Checks loading and saving of a library file against real scratch folders. The tests put bytes at
 * the primary path, and in one case a link there and a backup beside it, then look both at the
 * snapshot a load returns and at the bytes left on disk. MusicLibraryJsonWriter supplies the
 * expected bytes, so the comparisons need equal snapshots to be written identically each time. The
 * last test also opens the saved file through MusicLibraryStore.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryStore.h>
#include <core/VeskAtomicPersistence.h>
#include <library/MusicLibraryJsonWriter.h>

#include <support/TestSupport.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Dereferences the writer's result unchecked, so the one-record snapshot must be one the writer
// accepts.
QByteArray libraryBytes(const QString& trackPath)
{
    MusicLibrarySnapshot s;
    s.tracks = {makeRecord(trackPath)};
    return *MusicLibraryJsonWriter::write(s);
}

} // namespace

TEST(JSONMusicLibraryRepository, ByteLimitAppliesToWholeFiles)
{
    const QString path = makeScratchFolder(QStringLiteral("repo")) + QStringLiteral("/MusicLibrary.json");
    const QByteArray bytes = libraryBytes(QStringLiteral("/m/a.mp3"));
    writeFile(path, bytes);
    // The limit is inclusive: a file of exactly that many bytes loads, and one byte less in the
    // limit refuses it.
    EXPECT_TRUE(JSONMusicLibraryRepository(path, bytes.size()).load().snapshot.has_value());
    // There is no backup to fall back on here, so the refusal has to show up as an unusable file,
    // which must stay on disk as it was.
    const MusicLibraryLoadResult over = JSONMusicLibraryRepository(path, bytes.size() - 1).load();
    EXPECT_FALSE(over.snapshot.has_value());
    EXPECT_TRUE(over.unusableFileFound);
    EXPECT_EQ(readFile(path), bytes);
}

TEST(JSONMusicLibraryRepository, LinkedPrimaryIsNotFollowedAndTheBackupIsUsed)
{
    const QString folder = makeScratchFolder(QStringLiteral("repo"));
    const QString path = folder + QStringLiteral("/MusicLibrary.json");
    const QString elsewhere = folder + QStringLiteral("/elsewhere.json");
    // The link's target is a valid library with its own track id, so following the link would load
    // cleanly and only the id would show it.
    writeFile(elsewhere, libraryBytes(QStringLiteral("/m/elsewhere.mp3")));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    writeFile(VeskAtomicPersistence::backupPath(path), libraryBytes(QStringLiteral("/m/backup.mp3")));
    const MusicLibraryLoadResult loaded = JSONMusicLibraryRepository(path, 1 << 20).load();
    ASSERT_TRUE(loaded.snapshot.has_value());
    EXPECT_EQ(loaded.snapshot->tracks[0].id, QStringLiteral("/m/backup.mp3"));
    EXPECT_TRUE(QFileInfo(path).isSymLink()); // never moved or written over
    EXPECT_EQ(readFile(elsewhere), libraryBytes(QStringLiteral("/m/elsewhere.mp3")));
}

TEST(JSONMusicLibraryRepository, SavingKeepsThePreviousFileAsTheBackup)
{
    // The test does not create the Vesk subfolder itself, so the first save has to.
    const QString folder = makeScratchFolder(QStringLiteral("repo")) + QStringLiteral("/Vesk");
    const QString path = folder + QStringLiteral("/MusicLibrary.json");
    MusicLibrarySnapshot first;
    first.tracks = {makeRecord(QStringLiteral("/m/1.mp3"))};
    MusicLibrarySnapshot second;
    second.tracks = {makeRecord(QStringLiteral("/m/2.mp3"))};
    ASSERT_TRUE(JSONMusicLibraryRepository::save(first, path, 1 << 20).ok());
    // The first save replaces nothing, so there is nothing to keep as a backup yet.
    EXPECT_FALSE(QFile::exists(VeskAtomicPersistence::backupPath(path)));
    ASSERT_TRUE(JSONMusicLibraryRepository::save(second, path, 1 << 20).ok());
    EXPECT_EQ(readFile(VeskAtomicPersistence::backupPath(path)), *MusicLibraryJsonWriter::write(first));
    EXPECT_EQ(readFile(path), *MusicLibraryJsonWriter::write(second));
    // Hidden files are listed too, so a leftover with a dot name would raise the count above the
    // primary and its backup.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2); // no staging file left
}

// A library whose document spans many blocks is saved, block by block, as
// the very bytes of the whole document, and reads back the same.
TEST(JSONMusicLibraryRepository, LargeLibrariesAreSavedAsTheWholeDocument)
{
    const QString path = makeScratchFolder(QStringLiteral("repo")) + QStringLiteral("/MusicLibrary.json");
    MusicLibrarySnapshot library;
    for (int i = 0; i < 6000; ++i) {
        // For i = 5999 this gives Artist 49 and the number 5999 twice. The quotes need escaping in
        // JSON and the ï takes two bytes in UTF-8, so a block may end next to either.
        LibraryTrackRecord r = makeRecord(QStringLiteral("/music/Artist %1/Album/%2 Tïtle \"%2\".flac").arg(i % 50).arg(i));
        r.comment = QStringLiteral("Comment %1 ✓").arg(i);
        library.tracks.append(r);
    }
    library.playlists.append(makeManual(QStringLiteral("All"), {library.tracks[0].id, library.tracks[5999].id}));
    const QByteArray whole = *MusicLibraryJsonWriter::write(library);
    ASSERT_GT(whole.size(), 2 * 1024 * 1024);
    ASSERT_TRUE(JSONMusicLibraryRepository::save(library, path, kMaxLibraryFileBytes).ok());
    EXPECT_EQ(readFile(path), whole);
    const MusicLibraryLoadResult loaded = JSONMusicLibraryRepository(path, kMaxLibraryFileBytes).load();
    ASSERT_TRUE(loaded.snapshot);
    EXPECT_EQ(loaded.snapshot->tracks, library.tracks);
    EXPECT_EQ(loaded.snapshot->playlists[0].trackIDs, library.playlists[0].trackIDs);
    // In the store, a playlist's ids are the records' own texts.
    const MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    ASSERT_EQ(store.playlists().size(), 1);
    // Compares buffer addresses, not text: equal ids held in separate QString buffers would fail
    // here.
    EXPECT_EQ(store.playlists()[0].trackIDs[1].constData(), store.tracks()[5999].id.constData());
}
