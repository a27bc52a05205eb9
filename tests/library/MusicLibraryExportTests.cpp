/*
 * Checks the store's two asynchronous exports, the JSON backup and the collection snapshot,
 * against a store on a scratch file. Each call delivers its result through a callback into an
 * optional, and the test waits until that optional is filled before looking at it. The exported
 * file is read back with the library's own reader, so the checks are on content and not only on
 * the status.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonReader.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The order of the members counts: the store's initializer uses the folder, so the folder has to
// be declared first.
struct ExportFixture {
    QString folder = makeScratchFolder(QStringLiteral("export"));
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(folder + QStringLiteral("/MusicLibrary.json"),
        kMaxLibraryFileBytes)};
    QObject context;
};

} // namespace

TEST(MusicLibraryExports, JsonBackupIsTheLibraryDocumentIndented)
{
    ExportFixture f;
    const QString destination = f.folder + QStringLiteral("/Vesk Library.json");
    // An empty optional means that the callback has not run yet. It is reset before each further
    // export; otherwise the wait would end at once on the earlier result.
    std::optional<VeskStatus> outcome;
    f.store.exportJSON(destination, {}, &f.context, [&](VeskStatus s) { outcome = s; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok());
    const QByteArray empty = readFile(destination);
    // A line break tells the indented layout from the compact one, which has none.
    EXPECT_TRUE(empty.contains('\n'));
    const VeskResult<MusicLibrarySnapshot> emptyRead = MusicLibraryJsonReader::read(empty);
    ASSERT_TRUE(emptyRead.ok());
    EXPECT_EQ(emptyRead->version, 1);
    EXPECT_TRUE(emptyRead->tracks.isEmpty() && emptyRead->folders.isEmpty() && emptyRead->playlists.isEmpty());

    f.store.noteTracks({{"/m/a.mp3", QUrl::fromLocalFile("/m/a.mp3"), "A", {}, {}, {}, {}}}, {});
    f.store.createFolder(QStringLiteral("F"), std::nullopt);
    outcome.reset();
    f.store.exportJSON(destination, {}, &f.context, [&](VeskStatus s) { outcome = s; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(readFile(destination));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->tracks.size(), 1);
    EXPECT_EQ(read->folders.size(), 1);

    // Cancelled before it ran: the destination stays as it was.
    std::stop_source stop;
    stop.request_stop();
    const QByteArray before = readFile(destination);
    // Folder G makes the library differ from the exported file, so a write that went ahead despite
    // the stop would change the bytes and fail the last comparison.
    f.store.createFolder(QStringLiteral("G"), std::nullopt);
    outcome.reset();
    f.store.exportJSON(destination, stop.get_token(), &f.context, [&](VeskStatus s) { outcome = s; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->error().isCancelled());
    EXPECT_EQ(readFile(destination), before);
}

TEST(MusicLibraryExports, CollectionSnapshotWorksOnACopy)
{
    ExportFixture f;
    f.store.noteTracks({{"/m/a.mp3", QUrl::fromLocalFile("/m/a.mp3"), "A", {}, {}, {}, {}}}, {});
    const auto folder = f.store.createFolder(QStringLiteral("F"), std::nullopt);
    // P is manual and lies in F, S is smart and lies in no folder. The result holds one playlist
    // with the folder name F, so S was left out.
    f.store.addPlaylist(QStringLiteral("P"), folder->id, SavedPlaylistKind::manual, {"/m/a.mp3"}, {}, true, {}, {}, {});
    f.store.addPlaylist(QStringLiteral("S"), std::nullopt, SavedPlaylistKind::smart, {}, {}, true, {}, {}, {});
    std::optional<VeskResult<LibraryCollectionExportSnapshot>> outcome;
    f.store.collectionExportSnapshot(false, {}, &f.context, [&](auto r) { outcome = std::move(r); });
    f.store.deletePlaylist(f.store.playlists().front().id); // after the copy: no effect on the result
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok());
    ASSERT_EQ((*outcome)->playlists.size(), 1);
    EXPECT_EQ((*outcome)->playlists[0].folderNames, QStringList{"F"});
    // Members come as positions and not as ids: the one noted track is 0.
    EXPECT_EQ((*outcome)->playlists[0].trackIndexes, QList<qint64>{0});
}
