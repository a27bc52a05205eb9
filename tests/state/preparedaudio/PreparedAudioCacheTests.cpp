/*
 * Checks how converted files are named, when one is reused and which ones a clean-up deletes.
 * locate() turns a source and a cache folder into the path of the converted file plus the size of
 * a usable file already there, 0 meaning none. Since the name hangs on the source's file status,
 * each source has to exist before the call and stay untouched while names are compared. The
 * clean-up tests fill a folder with files of chosen size and age, run clean() and compare what is
 * left.
 */
#include "state/preparedaudio/PreparedAudioCache.h"
#include "state/preparedaudio/PreparedAudioCacheCleanup.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vesk;
using namespace vesk::test;

// 2^30 bytes; the 64-bit type matters, as products such as 64 * kGiB overflow 32 bits.
constexpr qint64 kGiB = 1'073'741'824;

// A sparse file of `size` bytes modified `ageSeconds` ago.
void makeFile(const QString& path, qint64 size, qint64 ageSeconds = 0)
{
    // resize() writes no data, so even a 64 GiB file takes almost no disk space. The file is
    // closed before its times are set, so that no later write can move them. A failed ASSERT here
    // leaves only this helper, not the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    file.close();
    const timespec when{std::time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Padding to 64 digits gives the shape of a SHA-256 name and makes name order follow the index: 99
// becomes 62 zeros, then "63.caf".
QString hexName(int index)
{
    return QStringLiteral("%1.caf").arg(index, 64, 16, QLatin1Char('0'));
}

// Works the expected name out independently of the code under test: SHA-256 over the path, device,
// inode, size and the seconds and nanoseconds of the modification and change times, joined by "|".
// The result goes to a file beside the source, which leaves the source's own status as it was. If
// that output cannot be opened the name is empty and the comparison fails.
QString pythonCacheName(const QString& path)
{
    const QString out = path + QStringLiteral(".name");
    runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import os,sys,hashlib\n"
        "p=sys.argv[1]; s=os.stat(p)\n"
        "f=[p,s.st_dev,s.st_ino,s.st_size,s.st_mtime_ns//10**9,s.st_mtime_ns%10**9,s.st_ctime_ns//10**9,s.st_ctime_ns%10**9]\n"
        "print(hashlib.sha256('|'.join(str(x) for x in f).encode()).hexdigest()+'.caf')\n"), path}, out);
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

TEST(PreparedAudioCacheTest, NamesFollowTheResolvedSourcesIdentity)
{
    const QString folder = makeScratchFolder(QStringLiteral("names"));
    const QString cache = folder + QStringLiteral("/cache");
    const QString source = folder + QStringLiteral("/album/track 1 é.ape");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/album")));
    makeFile(source, 4096);

    auto target = PreparedAudioCache::locate(source, cache, {});
    ASSERT_TRUE(target.ok()) << target.error().message.toStdString();
    EXPECT_EQ(QFileInfo(target->cachePath).fileName(), pythonCacheName(source));
    EXPECT_EQ(target->cachedFileSize, 0);
    // In Qt's permission flags 0x0077 covers group and others, so the folder that locate() made
    // must be closed to everyone but its owner.
    EXPECT_EQ(QFileInfo(cache).permissions() & 0x0077, 0);

    // A link is resolved once: it names and decodes the file it points to.
    const QString link = folder + QStringLiteral("/linked.ape");
    ASSERT_TRUE(QFile::link(source, link));
    auto linked = PreparedAudioCache::locate(link, cache, {});
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(linked->sourcePath, source);
    EXPECT_EQ(linked->cachePath, target->cachePath);

    // Touching the source gives it a new name.
    makeFile(source, 4096, 100);
    // Path and size are the same as before; the changed times alone alter the hash, so a
    // conversion made from the earlier state is not picked up.
    auto touched = PreparedAudioCache::locate(source, cache, {});
    ASSERT_TRUE(touched.ok());
    EXPECT_NE(touched->cachePath, target->cachePath);

    // A missing source fails with the system's description.
    auto missing = PreparedAudioCache::locate(folder + QStringLiteral("/gone.wv"), cache, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, QStringLiteral("The file \u201Cgone.wv\u201D doesn\u2019t exist."));
}

TEST(PreparedAudioCacheTest, ReusesOnlyARegularNonEmptyFileUpTo64GiB)
{
    const QString folder = makeScratchFolder(QStringLiteral("reuse"));
    const QString cache = folder + QStringLiteral("/cache");
    const QString source = folder + QStringLiteral("/a.dsf");
    makeFile(source, 1000);
    auto first = PreparedAudioCache::locate(source, cache, {});
    ASSERT_TRUE(first.ok());
    const QString name = first->cachePath;

    // The cases share one path, so each file is made by a function run in its turn, not while the
    // table is built.
    struct Case { const char* what; std::function<void()> make; qint64 expected; };
    const Case cases[] = {
        {"one byte", [&] { makeFile(name, 1); }, 1},
        {"converted file", [&] { makeFile(name, 5'000'000); }, 5'000'000},
        {"empty file", [&] { makeFile(name, 0); }, 0},
        {"over 64 GiB", [&] { makeFile(name, 64 * kGiB + 1); }, 0},
        {"exactly 64 GiB", [&] { makeFile(name, 64 * kGiB); }, 64 * kGiB},
        {"link to a converted file", [&] {
             // The target is a regular, non-empty file that would be accepted by itself, so the
             // expected 0 can come only from the link.
             makeFile(folder + QStringLiteral("/elsewhere.caf"), 5000);
             QFile::link(folder + QStringLiteral("/elsewhere.caf"), name);
         }, 0},
        {"folder", [&] { QDir().mkdir(name); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a file, a link or a folder. remove() takes the first
        // two, without touching a link's target, and rmdir() the last; the call that does not fit
        // simply fails.
        QFile::remove(name);
        QDir().rmdir(name);
        c.make();
        auto target = PreparedAudioCache::locate(source, cache, {});
        ASSERT_TRUE(target.ok());
        // The source has not changed, so the name stays the same even when what lies there is
        // unusable; only the size tells the two apart.
        EXPECT_EQ(target->cachePath, name);
        EXPECT_EQ(target->cachedFileSize, c.expected);
    }
    QDir().rmdir(name);
}

TEST(PreparedAudioCacheTest, RefusesACacheFolderThatIsALinkOrNotOurs)
{
    const QString folder = makeScratchFolder(QStringLiteral("folders"));
    const QString source = folder + QStringLiteral("/a.wv");
    makeFile(source, 100);
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/real")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/linked")));
    EXPECT_FALSE(PreparedAudioCache::locate(source, folder + QStringLiteral("/linked"), {}).ok());

    // Giving a folder to another owner takes root's rights, so this half runs only as root.
    if (::geteuid() == 0) {
        const QString foreign = folder + QStringLiteral("/foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(PreparedAudioCache::locate(source, foreign, {}).ok());
    }
}

// Lists hidden names, folders and special entries too, so that a wrongly deleted or left-over
// entry of any of these kinds shows.
QStringList cacheFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
        QDir::Name);
}

TEST(PreparedAudioCacheTest, CleanUpKeepsTheNewestWithinCountAndBudget)
{
    struct File { int index; qint64 size; qint64 age; };
    struct Case {
        const char* what;
        QList<File> files;
        int kept; // index of the kept file, -1: none among them
        QList<int> survivors;
    };
    QList<File> seventy;
    // The loop below puts 0 to 62 in the first list and only 63 in the second; joining them then
    // gives the second all of 0 to 63 in order.
    QList<int> newest63, newest64;
    for (int i = 0; i < 70; ++i)
        seventy.append({i, 140'000'000, 1000 + i}); // index 0 newest; about 10 GB in all
    for (int i = 0; i < 64; ++i)
        (i < 63 ? newest63 : newest64).append(i);
    newest64 = newest63 + newest64;
    // At 5000 seconds the extra file is older than all the others, so it survives only by being
    // the kept one. It takes one of the 64 places, leaving 63.
    QList<File> seventyAndKept = seventy;
    seventyAndKept.append({99, 140'000'000, 5000});

    // The 40 GiB kept file stays but uses up the budget, so even 1000-byte files go. In the budget
    // row 20 + 15 = 35 GiB is too much, yet 20 + 10 = 30 fits: a file that does not fit is passed
    // over and older ones are still tried. An empty file goes unless it is the kept one.
    const Case cases[] = {
        {"kept file plus 70 others", seventyAndKept, 99, newest63 + QList<int>{99}},
        {"70 files, kept file gone", seventy, -1, newest64},
        {"kept file of 40 GiB", {{1, 40 * kGiB, 10}, {2, 1000, 5}, {3, 1000, 20}}, 1, {1}},
        {"budget, newest first", {{1, 20 * kGiB, 10}, {2, 15 * kGiB, 20}, {3, 10 * kGiB, 30}}, -1, {1, 3}},
        {"empty files", {{1, 0, 10}, {2, 0, 20}, {3, 100, 30}}, 2, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = makeScratchFolder(QStringLiteral("clean"));
        for (const File& f : c.files)
            makeFile(folder + QLatin1Char('/') + hexName(f.index), f.size, f.age);
        // For a kept index of -1 this names no file in the folder, so all 64 places go to the
        // others.
        PreparedAudioCache::clean(folder, folder + QLatin1Char('/') + hexName(c.kept), {});
        QStringList expected;
        for (int index : c.survivors)
            expected.append(hexName(index));
        expected.sort();
        EXPECT_EQ(cacheFiles(folder), expected);
    }
}

TEST(PreparedAudioCacheTest, CleanUpTouchesOnlyCacheFilesAndStaleStagingFiles)
{
    const QString folder = makeScratchFolder(QStringLiteral("others"));
    // 66 dated cache files (one in capitals, two sharing a date): the two
    // oldest go; of the pair with one date, the path that sorts last goes.
    for (int i = 0; i < 64; ++i)
        makeFile(folder + QLatin1Char('/') + hexName(i), 10, 100 + i);
    makeFile(folder + QStringLiteral("/OLD-CAPITALS.CAF"), 10, 500);
    makeFile(folder + QStringLiteral("/b-same-date.caf"), 10, 163);
    // Files that are not cache files stay whatever their age.
    makeFile(folder + QStringLiteral("/.hidden.caf"), 10, 900);
    // At 900 seconds this and the hidden file are older than every cache file here, so they would
    // be the first to go if they counted.
    makeFile(folder + QStringLiteral("/notes.txt"), 10, 900);
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/sub.caf")));
    // The folder and the link both end in .caf; neither is removed nor takes one of the 64 places.
    ASSERT_TRUE(QFile::link(folder + QLatin1Char('/') + hexName(0), folder + QStringLiteral("/link.caf")));
    // A staging file left by a crash goes once a day old; a fresh one stays.
    makeFile(folder + QStringLiteral("/.vesk-prepare-old.caf"), 10, 86'400 + 60);
    // A day is 86,400 seconds: the staging file above is a minute past it, this one only a minute
    // old.
    makeFile(folder + QStringLiteral("/.vesk-prepare-new.caf"), 10, 60);

    PreparedAudioCache::clean(folder, folder + QStringLiteral("/none.caf"), {});
    const QStringList left = cacheFiles(folder);
    EXPECT_FALSE(left.contains(QStringLiteral("OLD-CAPITALS.CAF")));
    EXPECT_FALSE(left.contains(QStringLiteral("b-same-date.caf")));
    EXPECT_TRUE(left.contains(hexName(63)));
    EXPECT_FALSE(left.contains(QStringLiteral(".vesk-prepare-old.caf")));
    for (const char* stays : {".hidden.caf", "notes.txt", "sub.caf", "link.caf", ".vesk-prepare-new.caf"})
        EXPECT_TRUE(left.contains(QLatin1String(stays))) << stays;
    // 64 numbered cache files plus the five names checked above, so nothing else was left or lost.
    EXPECT_EQ(left.size(), 64 + 5);

    // A folder that does not exist is no error.
    PreparedAudioCache::clean(folder + QStringLiteral("/missing"), {}, {});
}

} // namespace
