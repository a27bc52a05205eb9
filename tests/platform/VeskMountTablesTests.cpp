/*
 * Checks how mount information is parsed and compared, mostly on literal tables instead of the
 * machine's own. The first tests feed text to the two parsers. The next ones build mounts by hand
 * and ask whether a path lies on a file system that is declared but not mounted, and which folders
 * a change of mounts brings to the watched roots. The last test goes through real files in a
 * scratch folder and also reads the running process's own table, so it needs a Linux /proc.
 */
#include "platform/VeskMountTables.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vesk {
namespace {

using Mount = VeskMountTables::Mount;

// The default type stands for an ordinary disk, so a case names a type only where it matters, as
// with autofs.
Mount mount(qint64 id, const char* point, const char* type = "ext4")
{
    return Mount{id, QString::fromUtf8(point), QString::fromUtf8(type)};
}

// The id is the first field, the mount point the fifth, and the type the word after the lone dash.
// A line with a bad id, a relative point, no separator or nothing after it is dropped, and the
// lines behind it still count.
TEST(VeskMountTables, TheMountTableGivesEachWellFormedLineWithItsEscapesDecoded)
{
    // An escape is a backslash and three octal digits: \040 is 32, a space. \08 holds a digit that
    // is not octal, and \477 would be 4*64 + 7*8 + 7 = 319, more than a byte, so both stay as
    // written. A decoded NUL drops its line.
    const QByteArray text = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                            "36 35 98:0 /mnt1 /srv/My\\040Music rw,noatime master:1 shared:2 - ext4 /dev/sdb1 rw\n"
                            "37 35 0:50 / /home/u/Music/Disk rw - autofs systemd-1 rw,fd=48\r\n"
                            "x 35 0:50 / /bad/id rw - ext4 /dev/x rw\n"
                            "38 35 0:51 / relative/point rw - ext4 /dev/y rw\n"
                            "39 35 0:52 / /no/separator rw shared:1 ext4 /dev/z rw\n"
                            "40 35 0:53 / /ends/at/separator rw -\n"
                            "\n"
                            "41 35 0:54 / /tab\\011and\\134backslash rw - tmpfs none rw\n"
                            "42 35 0:55 / /not\\08octal\\477 rw - tmpfs none rw\n"
                            "43 35 0:56 / /with/../dots/ rw - tmpfs none rw\n"
                            "44 35 0:57 / /nul\\000inside rw - tmpfs none rw\n"
                            "45 35 0:58 /";
    // The order is that of the text. /with/../dots/ comes out as /dots, cleaned and without its
    // last slash.
    const QList<Mount> expected{mount(21, "/proc", "proc"), mount(36, "/srv/My Music"),
        mount(37, "/home/u/Music/Disk", "autofs"), mount(41, "/tab\tand\\backslash", "tmpfs"),
        mount(42, "/not\\08octal\\477", "tmpfs"), mount(43, "/dots", "tmpfs")};
    EXPECT_EQ(VeskMountTables::parseMountTable(text), expected);
}

TEST(VeskMountTables, TheFileSystemTableDeclaresEachMountPointOnce)
{
    // Tabs part fields as well as spaces do. A swap entry is dropped even when it names a folder.
    // sdb1 and sdd1 declare the same point, which is listed once, at its first place. The last
    // line has no newline and must still be read.
    const QByteArray text = "# /etc/fstab: static file system information.\n"
                            "UUID=abc / ext4 errors=remount-ro 0 1\n"
                            "   # an indented comment /commented ext4\n"
                            "/dev/sdb1\t/home/u/Music/My\\040Disk\text4\tnoauto,user\t0\t2\n"
                            "/swapfile none swap sw 0 0\n"
                            "/dev/sdc1 /mnt/swapdisk swap sw 0 0\n"
                            "only-two /fields\n"
                            "LABEL=x relative/path ext4 defaults\n"
                            "/dev/sdd1 /home/u/Music/My\\040Disk ext4 defaults\n"
                            "server:/export /net/music/ nfs defaults";
    EXPECT_EQ(VeskMountTables::parseFileSystemTable(text),
        (QStringList{QStringLiteral("/"), QStringLiteral("/home/u/Music/My Disk"), QStringLiteral("/net/music")}));
}

TEST(VeskMountTables, AFileSystemIsAbsentWhereTheNearestMountPointHasNothingMounted)
{
    // Declared points come first, mounted ones second. /music/stacked has a real file system over
    // its autofs placeholder and so counts as mounted, while autofs alone does not.
    const VeskMountTables tables(
        {QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("/music/disk"), QStringLiteral("/music/auto"),
            QStringLiteral("/music/mounted")},
        {mount(1, "/"), mount(2, "/home"), mount(3, "/music/auto", "autofs"), mount(4, "/music/mounted"),
            mount(5, "/music/stacked", "autofs"), mount(6, "/music/stacked", "fuseblk"),
            mount(7, "/music/disk/inner"), mount(8, "/music/lone", "autofs")});
    // The nearest point at or above the path decides, after cleaning: /music/disk/../x.flac
    // becomes /music/x.flac and falls to the mounted root. /music/diskette only shares letters
    // with /music/disk, so whole path elements must be compared.
    struct Case {
        const char* path;
        bool absent;
    } cases[] = {
        {"/home/u/a.flac", false},
        {"/music/disk/a.flac", true},
        {"/music/disk", true},
        {"/music/disk/Album/a.flac", true},
        {"/music/disk/../x.flac", false},
        {"/music/diskette/a.flac", false},
        {"/music/auto/a.flac", true},
        {"/music/lone/a.flac", true},
        {"/music/stacked/a.flac", false},
        {"/music/mounted/a.flac", false},
        {"/music/disk/inner/a.flac", false},
        {"relative/a.flac", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tables.isOnAbsentFileSystem(QString::fromUtf8(c.path)), c.absent) << c.path;
    // With nothing declared, the path that was absent above is no longer so.
    EXPECT_FALSE(VeskMountTables().isOnAbsentFileSystem(QStringLiteral("/music/disk/a.flac")));
}

TEST(VeskMountTables, AMountMadeAtOrAroundAWatchedFolderBringsItsFolder)
{
    const QList<Mount> before{mount(1, "/"), mount(2, "/music/old"), mount(3, "/music/auto", "autofs"),
        mount(4, "/home")};
    const QStringList roots{QStringLiteral("/music"), QStringLiteral("/home/u/Music")};
    // A mount is new by its id, not its point: /music/old going from id 2 to 6 counts as mounted
    // again. A mount inside a root gives its own point, one above a root gives the root, and the
    // result is sorted by path.
    struct Case {
        const char* name;
        QList<Mount> now;
        QStringList folders;
    } cases[] = {
        {"unchanged", before, {}},
        {"a disk inside", before + QList<Mount>{mount(5, "/music/disk")}, {QStringLiteral("/music/disk")}},
        {"elsewhere", before + QList<Mount>{mount(5, "/srv"), mount(6, "/musicals")}, {}},
        {"a disk holding a root", before + QList<Mount>{mount(5, "/home/u")}, {QStringLiteral("/home/u/Music")}},
        {"at a root", before + QList<Mount>{mount(5, "/music")}, {QStringLiteral("/music")}},
        {"mounted again", {mount(1, "/"), mount(6, "/music/old"), mount(3, "/music/auto", "autofs"), mount(4, "/home")},
            {QStringLiteral("/music/old")}},
        {"a placeholder", before + QList<Mount>{mount(5, "/music/auto2", "autofs")}, {}},
        {"over a placeholder", before + QList<Mount>{mount(5, "/music/auto", "btrfs")},
            {QStringLiteral("/music/auto")}},
        {"unmounted", {mount(1, "/"), mount(4, "/home")}, {}},
        {"two", before + QList<Mount>{mount(7, "/music/b"), mount(5, "/music/a"), mount(6, "/music/a/c")},
            {QStringLiteral("/music/a"), QStringLiteral("/music/a/c"), QStringLiteral("/music/b")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskMountTables::foldersMountedBetween(before, c.now, roots), c.folders) << c.name;
}

TEST(VeskMountTables, TablesAreReadFromTheirFilesAndAnUnreadableOneIsEmpty)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("mount-tables"));
    VeskMountTables::Sources sources{folder + QStringLiteral("/fstab"), folder + QStringLiteral("/mountinfo")};
    // A failed ASSERT leaves only this lambda, not the test. Opening for writing truncates, so a
    // second write replaces the table, and the file is closed on return, before it is read.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    write(sources.fileSystemTable, "/dev/sdb1 /music/disk ext4 noauto 0 2\n");
    write(sources.mountTable, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    EXPECT_TRUE(VeskMountTables::read(sources).isOnAbsentFileSystem(QStringLiteral("/music/disk/a.flac")));

    // Mounted after all.
    write(sources.mountTable, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /music/disk rw - ext4 /dev/sdb1 rw\n");
    EXPECT_FALSE(VeskMountTables::read(sources).isOnAbsentFileSystem(QStringLiteral("/music/disk/a.flac")));

    // The kernel's own table, which tells no size, reads whole.
    const QList<Mount> own = VeskMountTables::parseMountTable(VeskMountTables::readTable(QStringLiteral("/proc/self/mountinfo")));
    EXPECT_TRUE(std::any_of(own.cbegin(), own.cend(), [](const Mount& m) { return m.mountPoint == QStringLiteral("/"); }));

    // A folder and a missing file both give empty bytes, so a caller has no separate error to
    // handle.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a-folder")));
    EXPECT_TRUE(VeskMountTables::readTable(folder + QStringLiteral("/a-folder")).isEmpty());
    EXPECT_TRUE(VeskMountTables::readTable(folder + QStringLiteral("/missing")).isEmpty());
}

} // namespace
} // namespace vesk
