/*
 * Checks the exact bytes M3U8PlaylistText::encode writes for a queue, and the bounds it puts on
 * title length, entry count and total size. The tests build tracks with fileTrack and mostly pass
 * them through encoded, which records a test failure on an error and hands back the bare bytes.
 * The oversize case calls encode itself, because there the error is the expected result.
 */
#include "state/M3U8PlaylistText.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

Track fileTrack(const QString& path, const QString& title)
{
    Track track;
    track.url = QUrl::fromLocalFile(path);
    track.id = path;
    track.title = title;
    return track;
}

QByteArray encoded(const QList<Track>& tracks, qsizetype limit = M3U8PlaylistText::kMaxEntries)
{
    const VeskResult<QByteArray> text = M3U8PlaylistText::encode(tracks, limit);
    EXPECT_TRUE(text.ok());
    // EXPECT_TRUE lets the test run on after a failure, so a result without a value must not be
    // dereferenced here.
    return text ? *text : QByteArray();
}

} // namespace

TEST(M3U8PlaylistText, EntriesAreWrittenOnTheirBytes)
{
    Track segment = fileTrack(QStringLiteral("/m/disc.flac"), QStringLiteral("Part 2"));
    // Only the id gets the cue suffix while the URL keeps the plain path, so the expected
    // "/m/disc.flac" shows that the suffix never reaches the playlist.
    segment.id += QStringLiteral("#cue=2:240.000000");
    segment.segmentStart = 240;
    Track stream;
    stream.url = QUrl(QStringLiteral("https://radio.example/live?x=a b"));
    stream.id = stream.url.toString();
    stream.title = QStringLiteral("Live");

    struct Case {
        const char* name;
        QList<Track> tracks;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"empty queue", {}, "#EXTM3U\n"},
        {"line breaks and NUL in a title read as blanks",
            {fileTrack(QStringLiteral("/m/a.flac"), QStringLiteral("One\r\nTwo") + QChar(u'\0') + QStringLiteral("3"))},
            "#EXTM3U\n#EXTINF:-1,One  Two 3\n/m/a.flac\n"},
        {"a segment names the file it plays, without start or end", {segment},
            "#EXTM3U\n#EXTINF:-1,Part 2\n/m/disc.flac\n"},
        {"a path with a line break is written as its URL",
            {fileTrack(QStringLiteral("/m/odd\nname.mp3"), QStringLiteral("Odd"))},
            "#EXTM3U\n#EXTINF:-1,Odd\nfile:///m/odd%0Aname.mp3\n"},
        {"a stream is written as its URL", {stream},
            "#EXTM3U\n#EXTINF:-1,Live\nhttps://radio.example/live?x=a%20b\n"},
        {"text is UTF-8", {fileTrack(QStringLiteral("/m/\u00e9t\u00e9.ogg"), QStringLiteral("\u00c9t\u00e9"))},
            "#EXTM3U\n#EXTINF:-1,\xc3\x89t\xc3\xa9\n/m/\xc3\xa9t\xc3\xa9.ogg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.tracks), c.expected);
    }
}

TEST(M3U8PlaylistText, TitlesEntriesAndBytesAreBounded)
{
    const QByteArray longTitle = encoded({fileTrack(QStringLiteral("/m/a.flac"), QString(9000, QLatin1Char('t')))});
    EXPECT_EQ(longTitle, "#EXTM3U\n#EXTINF:-1," + QByteArray(8192, 't') + "\n/m/a.flac\n");

    QList<Track> many(3, fileTrack(QStringLiteral("/m/a.flac"), QStringLiteral("A")));
    // The limit keeps two of the three entries: one header line plus two lines per entry gives 1 +
    // 2 * 2 = 5 line ends. A negative limit counts as zero and leaves the header alone.
    EXPECT_EQ(encoded(many, 2).count('\n'), 5);
    EXPECT_EQ(encoded(many, -4), "#EXTM3U\n");

    // About 8 kB per entry: the 64,000,000-byte limit is passed before the
    // 8,000th entry, and the export fails with a sentence that says so.
    const QList<Track> large(8000, fileTrack(QStringLiteral("/m/a.flac"), QString(8000, QLatin1Char('x'))));
    // The titles alone come to 8,000 * 8,000 = 64,000,000 bytes, and the EXTINF prefixes and paths
    // push the text over. At 8,000 characters each title stays under the 8,192 cut, so none is
    // shortened first.
    const VeskResult<QByteArray> tooLarge = M3U8PlaylistText::encode(large);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_TRUE(tooLarge.error().message.contains(QStringLiteral("64,000,000-byte limit")));
}
