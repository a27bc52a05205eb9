/*
 * Checks the artwork cache kept on disk: how entries are named, which ones are read or deleted,
 * how the total size is tracked and what a trim removes. The tests plant files straight into the
 * cache folder and set their times by hand, then look at both the returned values and the names
 * left behind. That lets them play the part of another process, an earlier session or an
 * interrupted writer. Modification times serve as times of last use, so they decide which entries
 * a trim deletes first.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkCacheTrim.h"
#include "artwork/ArtworkDecodability.h"
#include "artwork/PersistentArtworkCache.h"
#include "core/VeskTaskContext.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace {

using vesk::PersistentArtworkCache;
using vesk::test::encodedTestImage;
using vesk::test::writeWholeFile;

// Sets access and modification time alike; the no-follow flag changes a link's own time rather
// than that of its target.
bool setModified(const QString& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Hidden is needed to see staging files, which start with a dot, and System to see links whose
// target is gone, as happens to link.artwork once a trim deletes 00000.artwork. Names come back
// sorted, so whole lists can be compared.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(PersistentArtworkCache, NamesAreTheDigestOfTheKeyInEveryProcess)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("names"));
    for (const QString& key : {QStringLiteral("track:/music/Ä b/01.flac"), QStringLiteral("search:pink floyd")}) {
        const QString digestFile = folder + QStringLiteral("/digest.txt");
        // The key travels as $1, so the shell does not interpret its characters; the second `sh`
        // only fills $0. printf adds no newline, which would change the digest.
        ASSERT_EQ(vesk::test::runTool(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" | sha256sum"), QStringLiteral("sh"), key},
                      digestFile),
            0);
        QFile digest(digestFile);
        ASSERT_TRUE(digest.open(QIODevice::ReadOnly));
        // sha256sum prints 64 hex digits and then the input's name, and only the digits belong in
        // the file name.
        EXPECT_EQ(PersistentArtworkCache::fileName(key),
            QString::fromLatin1(digest.readAll().left(64)) + QStringLiteral(".artwork"));
    }
    EXPECT_TRUE(PersistentArtworkCache::defaultDirectory().endsWith(QStringLiteral("/Vesk/ArtworkCache-v2")));

    const QByteArray image = encodedTestImage("PNG");
    // Storing and loading use two separate cache objects over one folder, so nothing held in the
    // first object can answer the load.
    PersistentArtworkCache(folder).store(image, QStringLiteral("track:1"));
    EXPECT_EQ(PersistentArtworkCache(folder).load(QStringLiteral("track:1")), image) << "another cache reads it";
}

TEST(PersistentArtworkCache, ReadsOnlySoundEntriesAndDeletesDamagedOnes)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("reads"));
    PersistentArtworkCache cache(folder);
    const QByteArray image = encodedTestImage("JPEG");
    // Exactly at the size limit and still decodable, as the zeros follow the JPEG's end marker.
    QByteArray padded = image + QByteArray(vesk::kMaxArtworkBytes - image.size(), '\0');

    cache.store(padded, QStringLiteral("track:full"));
    // A time near 1970 makes the renewal visible without waiting for the clock to move on.
    ASSERT_TRUE(setModified(cache.path(QStringLiteral("track:full")), 1000));
    EXPECT_EQ(cache.load(QStringLiteral("track:full")), padded);
    EXPECT_GT(QFileInfo(cache.path(QStringLiteral("track:full"))).lastModified().toSecsSinceEpoch(), 1000)
        << "a read renews the use time";

    // Written straight to the entry's path instead of through store(), so that load() is what
    // meets the extra byte.
    ASSERT_TRUE(writeWholeFile(cache.path(QStringLiteral("track:over")), padded + QByteArray(1, '\0')));
    EXPECT_FALSE(cache.load(QStringLiteral("track:over")).has_value());
    EXPECT_TRUE(QFile::exists(cache.path(QStringLiteral("track:over")))) << "never read, never deleted";

    cache.store(image, QStringLiteral("track:damaged"));
    // A cut-off picture under a correct name and of an acceptable size, so only its content can
    // give it away.
    ASSERT_TRUE(writeWholeFile(cache.path(QStringLiteral("track:damaged")), image.left(image.size() / 3)));
    EXPECT_FALSE(cache.load(QStringLiteral("track:damaged")).has_value());
    EXPECT_FALSE(QFile::exists(cache.path(QStringLiteral("track:damaged"))));

    // The target is the entry that loaded above, so a refusal is due to the link and not to the
    // bytes.
    ASSERT_TRUE(QFile::link(cache.path(QStringLiteral("track:full")), cache.path(QStringLiteral("track:link"))));
    EXPECT_FALSE(cache.load(QStringLiteral("track:link")).has_value()) << "links are not followed";
    EXPECT_FALSE(cache.load(QStringLiteral("track:absent")).has_value());
}

TEST(PersistentArtworkCache, TracksItsSizeAndTrimsEveryTwelveWrites)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("accounting"));
    // Stands for an entry from an earlier session: 500 bytes this cache object did not write but
    // has to count.
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/old.artwork"), QByteArray(500, 'o')));
    // A staging file a writer left a day ago goes at the first write.
    const QString staging = folder + QStringLiteral("/.vesk-staging-0b7c3f9e-8a44-4f64-9d3a-1f5e2b6c7d80");
    ASSERT_TRUE(writeWholeFile(staging, QByteArray(10, 's')));
    ASSERT_TRUE(setModified(staging, std::time(nullptr) - 86'400 - 60));

    PersistentArtworkCache cache(folder);
    const QByteArray small = encodedTestImage("PNG", 10, 10);
    const QByteArray large = encodedTestImage("PNG", 90, 90);
    cache.store(small, QStringLiteral("track:a"));
    EXPECT_FALSE(QFile::exists(staging));
    EXPECT_EQ(cache.trackedSize(), 500 + small.size()) << "the first write measures the folder";

    cache.store(large, QStringLiteral("track:a"));
    EXPECT_EQ(cache.trackedSize(), 500 + large.size()) << "a replacement counts the difference";
    // Removal takes the entry's bytes off the total but does not count as a write, which matters
    // for the counter below.
    cache.remove(QStringLiteral("track:a"));
    EXPECT_EQ(cache.trackedSize(), 500);

    // Files another process adds are seen at the twelfth write's trim.
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/other.artwork"), QByteArray(700, 'x')));
    // Nine stores, for i from 2 to 10, follow the two of track:a and make 11 writes. The 700
    // foreign bytes are not in the tracked size yet, because it has only been adjusted by this
    // object's own changes since the first write.
    for (int i = 2; i < 11; ++i)
        cache.store(small, QStringLiteral("track:%1").arg(i));
    EXPECT_EQ(cache.writesSinceTrim(), 11);
    EXPECT_EQ(cache.trackedSize(), 500 + 9 * small.size());
    // The twelfth write trims, resets the counter and brings the total up to date: 500 and 700
    // bytes from outside plus ten small images.
    cache.store(small, QStringLiteral("track:12"));
    EXPECT_EQ(cache.writesSinceTrim(), 0);
    EXPECT_EQ(cache.trackedSize(), 500 + 700 + 10 * small.size());
    for (const QString& name : entriesOf(folder))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "staging file left: " << name.toStdString();
}

TEST(ArtworkCacheTrim, KeepsTheNewestFilesAndLeavesEverythingElseAlone)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("trim"));
    const time_t base = 1'700'000'000;
    // There are 500 files more than the trim keeps. (i + 1) / 2 gives 499 and 500 the same time,
    // base + 250, which puts the cut inside a pair: 00000 to 00498 are 499 files, so one more has
    // to go, and it is 00500.
    for (int i = 0; i < 20'500; ++i) {
        const QString path = folder + QStringLiteral("/%1.artwork").arg(i, 5, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeWholeFile(path, QByteArray(1, 'x')));
        // Neighbours share a time: the greater name of a pair goes first.
        ASSERT_TRUE(setModified(path, base + (i + 1) / 2));
    }
    const QStringList bystanders{QStringLiteral(".hidden.artwork"), QStringLiteral("notes.txt"),
        QStringLiteral("link.artwork"), QStringLiteral("folder.artwork")};
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/.hidden.artwork"), QByteArray(1, 'h')));
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/notes.txt"), QByteArray(1, 'n')));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/00000.artwork"), folder + QStringLiteral("/link.artwork")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/folder.artwork")));
    // Older than all the entries, so these would be first to go if the trim considered them.
    for (const QString& name : bystanders)
        setModified(folder + QLatin1Char('/') + name, base - 10);

    // At one byte per file, the size returned equals the number of files kept.
    EXPECT_EQ(PersistentArtworkCache(folder).trim(), 20'000);
    const QStringList left = entriesOf(folder);
    EXPECT_EQ(left.size(), 20'000 + bystanders.size());
    for (const QString& name : bystanders)
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    EXPECT_FALSE(left.contains(QStringLiteral("00498.artwork")));
    EXPECT_TRUE(left.contains(QStringLiteral("00499.artwork")));
    EXPECT_FALSE(left.contains(QStringLiteral("00500.artwork")));
    EXPECT_TRUE(left.contains(QStringLiteral("00501.artwork")));
}

TEST(ArtworkCacheTrim, DeletesTheOldestBytesFirstAndStopsWhenCancelled)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("bytes"));
    const time_t base = 1'700'000'000;
    // a and b share the oldest time: b, the greater name, goes first.
    for (const auto& [name, offset] : {std::pair{"a", 0}, {"b", 0}, {"c", 5}, {"d", 9}}) {
        // The upper-case suffix checks that entries are recognised whatever the letter case.
        const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".ARTWORK");
        ASSERT_TRUE(writeWholeFile(path, QByteArray(100, 'x')));
        ASSERT_TRUE(setModified(path, base + offset));
    }
    // Four files hold 400 bytes, so deleting b reaches the limit of 300 exactly. With a limit of
    // 150, a goes and leaves 200, then c goes and leaves 100.
    EXPECT_EQ(vesk::trimArtworkCacheFolder(folder, 300, 10, 20), 300);
    EXPECT_EQ(entriesOf(folder), QStringList({"a.ARTWORK", "c.ARTWORK", "d.ARTWORK"}));
    EXPECT_EQ(vesk::trimArtworkCacheFolder(folder, 150, 10, 20), 100);
    EXPECT_EQ(entriesOf(folder), QStringList({"d.ARTWORK"}));

    std::stop_source source;
    source.request_stop();
    const vesk::VeskTaskContext::Scope scope(source.get_token());
    // A limit of 0 would call for deleting d.ARTWORK, but a stopped task gives no size at all.
    EXPECT_FALSE(vesk::trimArtworkCacheFolder(folder, 0, 10, 20).has_value());
    EXPECT_FALSE(vesk::trimArtworkCacheFolder(folder + QStringLiteral("/missing"), 0, 10, 20).has_value());
}

} // namespace
