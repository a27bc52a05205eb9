/*
 * Builds small libraries in memory and checks the counts and the folder tree of the sidebar. One
 * summary is read through LibrarySidebarSummaryCache before and after a change to the store,
 * another is computed directly over an empty library. rowsOf turns folder entries into strings so
 * that a whole tree compares in one expectation.
 */
#include "ui/library/LibraryWindowTestSupport.h"

#include "library/browse/LibraryRecordColumns.h"
#include "ui/library/LibrarySidebarSummary.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;
using Entry = LibraryFileFolderEntry;

// One row as "name depth direct total", for short tables.
QStringList rowsOf(const QList<Entry>& entries)
{
    QStringList rows;
    for (const Entry& e : entries)
        rows.append(QStringLiteral("%1 %2 %3 %4").arg(e.name).arg(e.depth).arg(e.directCount).arg(e.totalCount));
    return rows;
}

TEST(LibrarySidebarSummary, CountsAndTreeOncePerRevision)
{
    QList<LibraryTrackRecord> tracks = {
        makeRecord("/home/u/Music/A/1.mp3", "1"),
        makeRecord("/home/u/Music/B/2.mp3", "2"),
        makeRecord("/home/u/Music/B/3.mp3", "3"),
    };
    tracks[0].playCount = 0;
    tracks[1].playCount = 1;
    tracks[2].isFavorite = true;
    const auto library = makeLibrary(tracks);
    LibraryRecordColumns columns;
    LibrarySidebarSummaryCache cache;
    const LibrarySidebarSummary* summary = &cache.summary(*library, columns);
    EXPECT_EQ(summary->mostPlayedCount, 1);
    EXPECT_EQ(summary->favoriteCount, 1);
    // Music holds no file itself but three below it, hence 0 direct and 3 total.
    EXPECT_EQ(rowsOf(summary->fileFolders), QStringList({"Music 0 0 3", "A 1 1 1", "B 1 2 2"}));
    // The id still matches because makeLibrary took a copy of the list; the third record was
    // already a favorite, so the count goes from 1 to 2.
    library->setFavorite(true, tracks[0].id);
    EXPECT_EQ(cache.summary(*library, columns).favoriteCount, 2);

    const auto empty = makeLibrary({});
    LibraryRecordColumns emptyColumns;
    const LibrarySidebarSummary none = LibrarySidebarSummary::compute(*empty, emptyColumns);
    EXPECT_TRUE(none.fileFolders.isEmpty());
    EXPECT_EQ(none.mostPlayedCount, 0);
}

} // namespace
} // namespace vesk
