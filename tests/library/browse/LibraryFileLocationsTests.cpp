/*
 * Checks how track folders are turned into a tree for browsing, using plain path strings and no
 * real files. The first test covers the path helpers: the root a folder belongs to, the common
 * parent, the step below a root and the folder of a file. The others feed track counts per folder
 * to folderTree and compare the rows it returns, parents before their children, with direct and
 * total counts.
 */
#include "library/browse/LibraryFileLocations.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Entry = LibraryFileFolderEntry;

// One row as "name depth direct total", for short tables.
QStringList rowsOf(const QList<Entry>& entries)
{
    QStringList rows;
    for (const Entry& e : entries)
        rows.append(QStringLiteral("%1 %2 %3 %4").arg(e.name).arg(e.depth).arg(e.directCount).arg(e.totalCount));
    return rows;
}

TEST(LibraryFileLocations, RootsOfLinuxHomesAndVolumes)
{
    // Homes keep two parts and mounts under /mnt too, while /media and /run/media also keep the
    // user and the volume name. Other paths keep their first part, so "/run/user/1000" gives
    // "/run". "/media/listener" names no volume and stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/Music", "/Music"},
        {"/opt/media/a", "/opt"},
        {"/home/listener/Music/A", "/home/listener"},
        {"/mnt/Backup/Music", "/mnt/Backup"},
        {"/media/listener/USB STICK/Music", "/media/listener/USB STICK"},
        {"/media/listener", "/media/listener"},
        {"/run/media/listener/Disk/x/y", "/run/media/listener/Disk"},
        {"/run/user/1000", "/run"},
    };
    for (const auto& [folder, root] : cases)
        EXPECT_EQ(LibraryFileLocations::fileLocationRoot(folder), root) << folder;
    EXPECT_EQ(LibraryFileLocations::commonFolderPath({"/home/u/Music/A", "/home/u/Music/B/C"}), "/home/u/Music");
    EXPECT_EQ(LibraryFileLocations::commonFolderPath({"/a/b", "/c/d"}), "/");
    EXPECT_EQ(LibraryFileLocations::childFolderPath("/home/u", "/home/u/Music/A"), "/home/u/Music");
    // A folder equal to the root has no step below it and is returned as it is.
    EXPECT_EQ(LibraryFileLocations::childFolderPath("/home/u", "/home/u"), "/home/u");
    // The path is tidied as well: "." and the doubled slash go, and "A/.." cancels out.
    EXPECT_EQ(LibraryFileLocations::folderOfFile("/home/u/./Music//A/../B/x.mp3"), "/home/u/Music/B");
}

TEST(LibraryFileLocations, TreesOfFolders)
{
    struct Case {
        const char* what;
        // Tracks lying directly in each folder; folders in between are left out and must be filled
        // in by the tree.
        QHash<QString, qint64> direct;
        QStringList rows;
    };
    // In the first case Music holds no track itself but totals 2 + 1 = 3. Each root's tree starts
    // at the deepest folder that covers its tracks, so the home folder shows only when it holds
    // tracks itself. Siblings sort by name with digits read as numbers, which puts "Disc 2" before
    // "Disc 10".
    const Case cases[] = {
        {"two albums under one music folder",
            {{"/home/listener/Music/A", 2}, {"/home/listener/Music/B", 1}},
            {"Music 0 0 3", "A 1 2 2", "B 1 1 1"}},
        {"the home folder itself is not shown",
            {{"/home/listener/Music/A", 2}, {"/home/listener/Downloads", 1}},
            {"Downloads 0 1 1", "Music 0 0 2", "A 1 2 2"}},
        {"tracks directly in the home folder",
            {{"/home/listener", 1}, {"/home/listener/Music/A", 2}},
            {"listener 0 1 3", "Music 1 0 2", "A 2 2 2"}},
        {"one folder alone keeps its own name",
            {{"/home/listener/Music/Artist/Album", 4}}, {"Album 0 4 4"}},
        {"equal names broken by the path",
            {{"/mnt/Backup/Music", 1}, {"/home/listener/Music", 2}},
            {"Music 0 2 2", "Music 0 1 1"}},
        {"a removable volume is a root of its own",
            {{"/media/listener/USB/Music/A", 1}, {"/media/listener/USB/Music/B", 1}, {"/media/listener/Other/C", 1}},
            {"C 0 1 1", "Music 0 0 2", "A 1 1 1", "B 1 1 1"}},
        {"the file-system root", {{"/", 3}}, {"/ 0 3 3"}},
        {"digits by value", {{"/srv/x/Disc 10", 1}, {"/srv/x/Disc 2", 1}}, {"x 0 0 2", "Disc 2 1 1 1", "Disc 10 1 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowsOf(LibraryFileLocations::folderTree(c.direct)), c.rows);
    }
    // The short rows leave out the path, so the order of two equal names is checked here directly.
    const auto rows = LibraryFileLocations::folderTree({{"/mnt/Backup/Music", 1}, {"/home/listener/Music", 2}});
    EXPECT_EQ(rows.first().path, "/home/listener/Music");
}

TEST(LibraryFileLocations, OverFiveThousandFoldersListsFiveThousandWithoutAncestors)
{
    QHash<QString, qint64> direct;
    // One folder above the limit of 5000. Every Album has its own Artist parent, so a tree with
    // ancestors would need far more rows; depth 0 throughout shows a flat list.
    for (int i = 0; i < 5001; ++i)
        direct.insert(QStringLiteral("/home/u/Music/Artist %1/Album").arg(i), 1);
    const auto rows = LibraryFileLocations::folderTree(direct);
    EXPECT_EQ(rows.size(), 5000);
    for (const Entry& e : rows)
        EXPECT_EQ(e.depth, 0);
}

} // namespace
} // namespace vesk
