/*
 * Checks when a MusicLibraryStore writes its library to disk. The tests change a store through
 * createFolder, then either turn the event loop or ask for a write directly, and compare the
 * repository's count of completed writes with the folders read back from the file. Together they
 * pin down the save delay, the longest wait, the flush at quit, the immediate save, the report of
 * a failed save, and the limits on size and counts.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonReader.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <QThread>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The members initialise in this order and each uses the one before it, so path must stay ahead of
// repository and repository ahead of store. The repository is shared so that a test can read its
// writer while the store uses it.
struct SavingLibrary {
    QString path = makeScratchFolder(QStringLiteral("saving")) + QStringLiteral("/MusicLibrary.json");
    std::shared_ptr<JSONMusicLibraryRepository> repository
        = std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes);
    MusicLibraryStore store{repository};

    quint64 writes() { return repository->writer().completedWriteCount(); }
    // Reads the file rather than the store's memory. A missing or unreadable file gives an empty
    // list, and sorting frees the callers from the order in the file.
    QStringList folderNamesOnDisk()
    {
        QStringList names;
        const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(readFile(path));
        if (read.ok()) {
            for (const PlaylistFolder& f : read->folders)
                names << f.name;
        }
        names.sort();
        return names;
    }
};

// The condition never holds, so waitUntil runs to its timeout. The event loop turns meanwhile,
// which lets a delayed save happen, unlike QThread::msleep.
void pause(int milliseconds)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

} // namespace

TEST(MusicLibraryStoreSaving, BurstOfChangesIsSavedOnceWithTheLastState)
{
    SavingLibrary library;
    int revisions = 0;
    QObject::connect(&library.store, &MusicLibraryStore::revisionChanged, [&] { ++revisions; });
    for (int i = 0; i < 10; ++i) {
        library.store.createFolder(QStringLiteral("F%1").arg(i), std::nullopt);
        // Sleeps rather than turns the event loop, so a starved machine
        // cannot stretch the gap into the save delay.
        QThread::msleep(10);
    }
    // The event loop has not turned yet, so the signal must arrive during createFolder itself.
    EXPECT_EQ(revisions, 10);
    EXPECT_EQ(library.store.revision(), 10);
    ASSERT_TRUE(waitUntil([&] { return library.writes() >= 1; }));
    // One write has been seen; two more delays give a surplus second one time to show.
    pause(MusicLibraryStore::kSaveDelayMilliseconds * 2);
    EXPECT_EQ(library.writes(), 1u);
    EXPECT_EQ(library.folderNamesOnDisk().size(), 10);

    // The flush at quit finds its state written already and writes nothing.
    library.store.flushPersistence();
    EXPECT_EQ(library.writes(), 1u);
}

// Changes closer together than the save delay do not put the save off
// for ever: while they go on, the library is saved within the longest wait.
TEST(MusicLibraryStoreSaving, ChangesThatNeverPauseAreStillSaved)
{
    SavingLibrary library;
    const auto longestWait = std::chrono::milliseconds(MusicLibraryStore::kLongestSaveWaitMilliseconds);
    const auto start = std::chrono::steady_clock::now();
    int folder = 0;
    // The three extra seconds leave room for a slow machine and end the loop if no save ever
    // comes.
    while (library.writes() == 0 && std::chrono::steady_clock::now() - start < longestWait + std::chrono::seconds(3)) {
        library.store.createFolder(QStringLiteral("F%1").arg(folder++), std::nullopt);
        // Half the delay keeps the changes coming before a quiet period is over, so only the
        // longest wait can bring the save.
        pause(MusicLibraryStore::kSaveDelayMilliseconds / 2);
    }
    ASSERT_GE(library.writes(), 1u) << "nothing was saved while the changes went on";
    EXPECT_GT(library.folderNamesOnDisk().size(), 1);
}

TEST(MusicLibraryStoreSaving, QuitFlushWritesTheLastStateAndCancelsTheWaitingSave)
{
    SavingLibrary library;
    library.store.createFolder(QStringLiteral("Before"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return library.writes() == 1; }));
    // No event loop turns between this change and the flush, so its delayed save is still waiting
    // when the flush runs.
    library.store.createFolder(QStringLiteral("Last"), std::nullopt);
    library.store.flushPersistence();
    EXPECT_EQ(library.writes(), 2u);
    EXPECT_EQ(library.folderNamesOnDisk(), (QStringList{"Before", "Last"}));
    // A delayed save that had survived the flush would raise the count to 3 here.
    pause(MusicLibraryStore::kSaveDelayMilliseconds * 2);
    EXPECT_EQ(library.writes(), 2u);
}

TEST(MusicLibraryStoreSaving, FailedSaveIsReportedOncePerSession)
{
    // A file where the library's folder should be: every save fails.
    const QString blocker = makeScratchFolder(QStringLiteral("blocked")) + QStringLiteral("/Vesk");
    writeFile(blocker, "not a folder");
    auto repository = std::make_shared<JSONMusicLibraryRepository>(blocker + QStringLiteral("/MusicLibrary.json"),
        kMaxLibraryFileBytes);
    MusicLibraryStore store(repository);
    int errors = 0;
    QObject::connect(&store, &MusicLibraryStore::errorTextChanged, [&] { ++errors; });
    store.createFolder(QStringLiteral("One"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
    EXPECT_TRUE(store.errorText().startsWith(QStringLiteral("The music library could not be saved.")));
    store.createFolder(QStringLiteral("Two"), std::nullopt);
    // Failed writes count as completed too, so 2 shows that the second save was tried before the
    // errors are compared.
    ASSERT_TRUE(waitUntil([&] { return repository->writer().completedWriteCount() == 2; }));
    store.flushPersistence();
    pause(50);
    EXPECT_EQ(errors, 1);
}

TEST(MusicLibraryStoreSaving, LibraryTooLargeForTheLimitIsRefusedBeforeEncoding)
{
    MusicLibrarySnapshot snapshot;
    LibraryTrackRecord r = makeRecord(QStringLiteral("/a"), QStringLiteral("t"));
    // Sets these texts so that the byte count does not depend on what makeRecord puts in them.
    r.album = r.genre = r.artist = QStringLiteral("");
    r.fileFormat = QStringLiteral("");
    snapshot.tracks = {r};
    // Counted texts: "/a" twice and "t": 5 bytes.
    EXPECT_FALSE(JSONMusicLibraryRepository::exceedsByteLimit(snapshot, 5));
    // The limit itself is still allowed: 5 bytes pass a limit of 5 and exceed 4.
    EXPECT_TRUE(JSONMusicLibraryRepository::exceedsByteLimit(snapshot, 4));
    const QString path = makeScratchFolder(QStringLiteral("limit")) + QStringLiteral("/MusicLibrary.json");
    EXPECT_FALSE(JSONMusicLibraryRepository::save(snapshot, path, 5).ok()); // encoded it is far longer
    EXPECT_TRUE(JSONMusicLibraryRepository::save(snapshot, path, 4096).ok());
}

TEST(MusicLibraryStoreSaving, SnapshotIsCutToTheCaps)
{
    QList<PlaylistFolder> folders(kMaxLibraryFolders + 1);
    QList<SavedPlaylist> playlists(kMaxLibraryPlaylists + 1);
    const MusicLibrarySnapshot s = MusicLibrarySnapshot::limiting(1, {}, folders, playlists);
    EXPECT_EQ(s.folders.size(), kMaxLibraryFolders);
    EXPECT_EQ(s.playlists.size(), kMaxLibraryPlaylists);
}

// A change that must not wait for the save delay: it is on disk when the
// caller hears so, and the pending delayed save is not made again after it.
TEST(MusicLibraryStoreSaving, AnImmediateSaveReportsOnceTheLibraryIsOnDisk)
{
    SavingLibrary library;
    library.store.createFolder(QStringLiteral("Moved"), std::nullopt);
    // Stays empty until the callback runs, which tells "not heard yet" from "heard that it
    // failed".
    std::optional<bool> saved;
    library.store.saveImmediately([&](bool done) {
        saved = done;
        EXPECT_EQ(library.folderNamesOnDisk(), QStringList{QStringLiteral("Moved")});
    });
    EXPECT_FALSE(saved) << "heard on the main thread, after the write";
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    pause(MusicLibraryStore::kSaveDelayMilliseconds * 2);
    EXPECT_EQ(library.writes(), 1u);
}
