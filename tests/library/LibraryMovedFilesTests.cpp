#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryMovedFiles.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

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

    const qint64 skipped = LibraryMovedFiles::relinkRecords(store,
        {{"/r/A/album.flac", "/m/album.flac"}, {"/r/B/b.mp3", "/m/b.mp3"}, {"/r/Z/none.mp3", "/m/none.mp3"}});
    EXPECT_EQ(skipped, 1) << "/m/b.mp3 already has its own record";
    ASSERT_TRUE(store.record("/m/album.flac#cue=1:0").has_value());
    EXPECT_EQ(store.record("/m/album.flac#cue=1:0")->path, "/m/album.flac");
    ASSERT_TRUE(store.record("/m/album.flac#cue=2:61.5").has_value());
    EXPECT_EQ(store.record("/m/album.flac#cue=2:61.5")->virtualSegmentStart, 61.5);
    EXPECT_FALSE(store.record("/r/A/album.flac#cue=1:0").has_value());
    EXPECT_TRUE(store.record("/r/B/b.mp3").has_value());
    EXPECT_EQ(store.record("/r/C/c.mp3")->path, "/r/C/c.mp3");
    EXPECT_EQ(store.tracks().size(), 5);
}
