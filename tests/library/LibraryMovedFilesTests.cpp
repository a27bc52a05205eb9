/*
 * Checks that library records follow their files when these are moved or renamed.
 * LibraryMovedFiles::recordMoves turns a map of old to new file paths into moves of the store's
 * records, and relinkRecords applies them and returns the ids that had to stay. Each test fills a
 * store through noteTracks, relinks, then looks records up by their old and new ids.
 */
#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryMovedFiles.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;
using namespace vesk::test;

namespace {

// Without a segment start the source stands for a whole file; CUE tracks pass one and share a
// path, so only their ids tell them apart.
LibraryTrackSource source(const QString& id, const QString& path, std::optional<double> segmentStart = {})
{
    return {id, QUrl::fromLocalFile(path), QStringLiteral("Title"), {}, {}, segmentStart, {}};
}

} // namespace

TEST(LibraryMovedFiles, EveryRecordOfAMovedFileFollowsItUnlessItsNewIdIsTaken)
{
    const QString file = makeScratchFolder(QStringLiteral("moved")) + QStringLiteral("/MusicLibrary.json");
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes)};
    store.noteTracks({source("/r/A/album.flac#cue=1:0", "/r/A/album.flac", 0.0),
                         source("/r/A/album.flac#cue=2:61.5", "/r/A/album.flac", 61.5),
                         source("/r/B/b.mp3", "/r/B/b.mp3"), source("/m/b.mp3", "/m/b.mp3"),
                         source("/r/C/c.mp3", "/r/C/c.mp3")},
        {});

    // Three cases in one map: a file with two records, a file whose new name already has a record,
    // and a file the library does not know.
    const QHash<QString, QString> moved{{"/r/A/album.flac", "/m/album.flac"}, {"/r/B/b.mp3", "/m/b.mp3"},
        {"/r/Z/none.mp3", "/m/none.mp3"}};
    // Only b.mp3 counts as skipped; the unknown none.mp3 has no record to leave behind and adds
    // none, so the store still holds five at the end.
    const qint64 skipped = store.relinkRecords(LibraryMovedFiles::recordMoves(store, moved)).size();
    EXPECT_EQ(skipped, 1) << "/m/b.mp3 already has its own record";
    // Only the path part of the id changes; the CUE suffix is carried over, which keeps the
    // album's two records apart.
    ASSERT_TRUE(store.record("/m/album.flac#cue=1:0").has_value());
    EXPECT_EQ(store.record("/m/album.flac#cue=1:0")->path, "/m/album.flac");
    ASSERT_TRUE(store.record("/m/album.flac#cue=2:61.5").has_value());
    EXPECT_EQ(store.record("/m/album.flac#cue=2:61.5")->virtualSegmentStart, 61.5);
    EXPECT_FALSE(store.record("/r/A/album.flac#cue=1:0").has_value());
    EXPECT_TRUE(store.record("/r/B/b.mp3").has_value());
    EXPECT_EQ(store.record("/r/C/c.mp3")->path, "/r/C/c.mp3");
    EXPECT_EQ(store.tracks().size(), 5);
}

// Names swapped or rotated among the moved records land each on its own
// record, with its plays and its playlist places, in one change.
TEST(LibraryMovedFiles, SwappedAndRotatedNamesLandOnTheirOwnRecords)
{
    const QString file = makeScratchFolder(QStringLiteral("swapped")) + QStringLiteral("/MusicLibrary.json");
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(file, kMaxLibraryFileBytes)};
    store.noteTracks({source("/m/a.mp3", "/m/a.mp3"), source("/m/b.mp3", "/m/b.mp3"), source("/m/c.mp3", "/m/c.mp3"),
                         source("/m/d.mp3", "/m/d.mp3")},
        {});
    // Gives a, b and c one, two and three plays and leaves d at none, so the count tells later
    // which record landed under which name.
    for (int plays = 1; plays <= 3; ++plays)
        for (int i = 0; i < plays; ++i)
            store.updateRecord(QStringList{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}[plays - 1], QDateTime::currentDateTimeUtc());
    const std::optional<SavedPlaylist> playlist = store.addPlaylist(QStringLiteral("Mix"), std::nullopt,
        SavedPlaylistKind::manual, {"/m/c.mp3", "/m/a.mp3", "/m/d.mp3"}, {}, true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(playlist);
    // Read after the setup, which changes the store as well, so that the difference measures the
    // relinking alone.
    const qint64 revision = store.revision();

    // a -> b -> c -> a, and d onto a name no record leaves (c's, taken).
    const QHash<QString, QString> moved{{"/m/a.mp3", "/m/b.mp3"}, {"/m/b.mp3", "/m/c.mp3"}, {"/m/c.mp3", "/m/a.mp3"}};
    // Every new name is held by a record that is leaving it, so none may be refused. Moving them
    // one at a time would meet a taken name at the first step.
    EXPECT_TRUE(store.relinkRecords(LibraryMovedFiles::recordMoves(store, moved)).isEmpty());
    EXPECT_EQ(store.record("/m/b.mp3")->playCount, 1);
    EXPECT_EQ(store.record("/m/c.mp3")->playCount, 2);
    EXPECT_EQ(store.record("/m/a.mp3")->playCount, 3);
    EXPECT_EQ(store.record("/m/d.mp3")->playCount, 0);
    EXPECT_EQ(store.tracks().size(), 4);
    EXPECT_EQ(store.revision(), revision + 1) << "one change";
    const auto found = std::find_if(store.playlists().cbegin(), store.playlists().cend(),
        [&](const SavedPlaylist& p) { return p.id == playlist->id; });
    ASSERT_NE(found, store.playlists().cend());
    // The list was c, a, d: c's record is now named a, and a's is now named b, while the places
    // stay the same.
    EXPECT_EQ(found->trackIDs, (QList<QString>{"/m/a.mp3", "/m/b.mp3", "/m/d.mp3"}));

    // The name c now belongs to the record with two plays, which is not part of this move. The
    // result names the record that stayed by its old id, not by the name it was refused.
    const QSet<QString> stayed
        = store.relinkRecords(LibraryMovedFiles::recordMoves(store, {{"/m/d.mp3", "/m/c.mp3"}}));
    EXPECT_EQ(stayed, (QSet<QString>{"/m/d.mp3"})) << "c's record does not move away";
    EXPECT_EQ(store.record("/m/c.mp3")->playCount, 2);
}
