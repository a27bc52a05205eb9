#include "ui/artwall/AlbumWallGrouping.h"
#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include "ui/library/LibraryWindowTestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeRecord;

LibraryTrackRecord record(const QString& title, const QString& artist, const QString& album,
    std::optional<qint64> number = {}, std::optional<QString> albumArtist = {})
{
    LibraryTrackRecord r = makeRecord(QStringLiteral("/m/") + title + QStringLiteral(".flac"), title, artist, album);
    r.trackNumber = number;
    r.albumArtist = albumArtist;
    return r;
}

// "artist|album: title title, artist|album: ..." for a compact comparison.
QString summary(const QList<VeskAlbumWallAlbum>& albums)
{
    QStringList parts;
    for (const VeskAlbumWallAlbum& album : albums) {
        QStringList titles;
        for (const LibraryTrackRecord& r : album.records)
            titles.append(r.title);
        parts.append(album.artist + u'|' + album.album + QStringLiteral(": ") + titles.join(u' '));
    }
    return parts.join(QStringLiteral(", "));
}

TEST(AlbumWallGrouping, GroupsSortsAndSearches)
{
    const LibraryRecordList library = {
        record(QStringLiteral("t3b"), QStringLiteral("Yan"), QStringLiteral("Beats"), 3),
        record(QStringLiteral("t3a"), QStringLiteral("Yan"), QStringLiteral("Beats"), 3),
        record(QStringLiteral("t1"), QStringLiteral("Yan"), QStringLiteral("Beats"), 1),
        record(QStringLiteral("t0"), QStringLiteral("Yan"), QStringLiteral("Beats")),
        // Album artist X wins over artist Y; a different album artist makes
        // another album of the same title.
        record(QStringLiteral("x1"), QStringLiteral("Y"), QStringLiteral("Beats"), 1, QStringLiteral("X")),
        record(QStringLiteral("amy"), QStringLiteral("amy"), QStringLiteral("zed")),
        // No album artist, no artist, no album: the album keyed U+001F alone.
        record(QStringLiteral("bare"), QString(), QString()),
        // A present but empty album artist counts as present.
        record(QStringLiteral("emptyAA"), QStringLiteral("Zoe"), QStringLiteral("Solo"), 1, QString()),
        record(QStringLiteral("onlyAA"), QStringLiteral("Nobody"), QStringLiteral("Quiet"), 1, QStringLiteral("BEAT")),
    };
    struct Case {
        const char* query;
        QString expected;
    };
    const QString all = QStringLiteral("|: bare, |Solo: emptyAA, amy|zed: amy, BEAT|Quiet: onlyAA, "
                                       "X|Beats: x1, Yan|Beats: t0 t1 t3a t3b");
    const Case cases[] = {
        {"", all},
        // A search only matches title, artist or album, ignoring case; the
        // album artist alone is not enough.
        {"beat", QStringLiteral("X|Beats: x1, Yan|Beats: t0 t1 t3a t3b")},
        {"AMY", QStringLiteral("amy|zed: amy")},
        {"t3", QStringLiteral("Yan|Beats: t3a t3b")},
        {"nothing", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(makeAlbums(library, QString::fromLatin1(c.query))), c.expected) << c.query;

    const QList<VeskAlbumWallAlbum> albums = makeAlbums(library, {});
    EXPECT_EQ(albums.front().key, QString(QChar(0x1F)));
    EXPECT_EQ(albums.back().key, QStringLiteral("Yan\u001FBeats"));
    EXPECT_EQ(albumWallKey(library[4]), QStringLiteral("X\u001FBeats"));
    EXPECT_EQ(albumWallKey(library[7]), QStringLiteral("\u001FSolo"));

    // A stopped grouping answers nothing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(makeAlbums(library, {}, stop.get_token()).isEmpty());
}

TEST(AlbumWallGrouping, RecordsWithoutNumbersPlayByTheirFileNames)
{
    // Records noted from a folder hold no track numbers: the number a file
    // name starts with orders them, a record's own number wins over it, and
    // a CUE track takes the number its id carries.
    auto fromFile = [](const char* fileName, const char* title, std::optional<qint64> number = {}) {
        LibraryTrackRecord r = makeRecord(QStringLiteral("/m/Yan/Seasons/") + QString::fromUtf8(fileName),
            QString::fromUtf8(title), QStringLiteral("Yan"), QStringLiteral("Seasons"));
        r.trackNumber = number;
        return r;
    };
    LibraryTrackRecord cue = fromFile("Live.flac", "Encore");
    cue.id = cue.path + QStringLiteral("#cue=9:600.000");
    const LibraryRecordList library = {
        fromFile("03 Bloom.flac", "Bloom"),
        fromFile("01 Frost.flac", "Frost"),
        fromFile("02 - Thaw.mp3", "Thaw"),
        fromFile("12 Angry Men.flac", "Angry Men"),
        fromFile("1. Zenith.flac", "Zenith", 4),    // its own number wins
        cue,
        fromFile("010 Dusk.flac", "Dusk"),
    };
    EXPECT_EQ(summary(makeAlbums(library, {})), QStringLiteral("Yan|Seasons: Frost Thaw Bloom Zenith Encore Dusk Angry Men"));

    const std::pair<qsizetype, qint64> numbers[] = {{0, 3}, {1, 1}, {2, 2}, {3, 12}, {4, 4}, {5, 9}, {6, 10}};
    for (const auto& [index, number] : numbers)
        EXPECT_EQ(LibraryAlbumPlayOrder::playNumber(library[index]), number) << library[index].path.toStdString();
}

TEST(AlbumWallImageCache, EvictsByCountAndByCost)
{
    const QImage image(4, 4, QImage::Format_ARGB32);
    const auto key = [](int i) { return QStringLiteral("k%1").arg(i); };
    EXPECT_EQ(VeskAlbumArtWallImageCache::costOf(320), 409600);
    EXPECT_EQ(VeskAlbumArtWallImageCache::costOf(512), 1048576);
    EXPECT_EQ(VeskAlbumArtWallImageCache::costOf(0), 4);

    // 96 tiles of 320 fit; a 97th evicts the least recently used, which a
    // lookup moved away from the front.
    VeskAlbumArtWallImageCache cache;
    for (int i = 0; i < 96; ++i)
        cache.insert(image, key(i), 320);
    EXPECT_EQ(cache.count(), 96);
    ASSERT_TRUE(cache.image(key(0)));
    cache.insert(image, key(96), 320);
    EXPECT_EQ(cache.count(), 96);
    EXPECT_TRUE(cache.contains(key(0)));
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_FALSE(cache.image(key(1)));
    EXPECT_EQ(cache.totalCost(), 96 * 409600);

    // Replacing under a key counts only the new cost and makes it newest.
    cache.insert(image, key(2), 512);
    EXPECT_EQ(cache.count(), 96);
    EXPECT_EQ(cache.totalCost(), 95 * 409600 + 1048576);
    EXPECT_EQ(cache.order().back(), key(2));
    EXPECT_EQ(cache.order().count(key(2)), 1);

    // 48 images of 512 are exactly the cost limit; a 49th evicts the oldest.
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
    for (int i = 0; i < 48; ++i)
        cache.insert(image, key(i), 512);
    EXPECT_EQ(cache.totalCost(), VeskAlbumArtWallImageCache::kMaximumCost);
    EXPECT_EQ(cache.count(), 48);
    cache.insert(image, key(48), 512);
    EXPECT_EQ(cache.count(), 48);
    EXPECT_FALSE(cache.contains(key(0)));
    EXPECT_TRUE(cache.contains(key(48)));
}

} // namespace
} // namespace vesk
