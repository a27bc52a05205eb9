/*
 * Checks the text side of playlist reading: how one reference becomes an absolute path, how text
 * is cut into lines, and how the M3U and PLS readers turn text into a list of paths without
 * repeats. Both readers get the text and the playlist's folder, and their expected results follow
 * the rules of the resolve test: relative names join the folder and stream addresses are refused.
 * For PLS, the sorting and the parsing of keys are also tested by themselves.
 */
#include "playlistformats/M3UPlaylistReader.h"
#include "playlistformats/PLSPlaylistReader.h"
#include "playlistformats/PlaylistReference.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vesk;

namespace {

// Two levels deep, so one ".." still lands inside /pl while a longer chain reaches the root.
const QString kFolder = QStringLiteral("/pl/sub");

struct ReferenceCase {
    QString reference;
    std::optional<QString> path;  // none: the reference names no usable file
};

} // namespace

TEST(PlaylistReference, ResolvesPathsAndLocalFileURLsAndRefusesEverythingElse)
{
    const QString longName(5000, QLatin1Char('a'));
    // From /pl/sub, "../Other/b.mp3" gives /pl/Other/b.mp3, and six ".." stop at the root, giving
    // /etc/x.mp3. Percent escapes are decoded in file URLs, so "%20" becomes a space and "%00" a
    // NUL, which is refused. The path with 4000 letters is 4001 bytes long, under the limit, and
    // comes back unchanged.
    const ReferenceCase cases[] = {
        {QStringLiteral("  song.mp3  "), QStringLiteral("/pl/sub/song.mp3")},
        {QStringLiteral("Disc 1/a.flac"), QStringLiteral("/pl/sub/Disc 1/a.flac")},
        {QStringLiteral("../Other/b.mp3"), QStringLiteral("/pl/Other/b.mp3")},
        {QStringLiteral("../../../../../../etc/x.mp3"), QStringLiteral("/etc/x.mp3")},
        {QStringLiteral("/Music/x/../y.mp3"), QStringLiteral("/Music/y.mp3")},
        {QStringLiteral("//Music/y.mp3"), QStringLiteral("/Music/y.mp3")},
        {QStringLiteral("file:///Music/a%20b.mp3"), QStringLiteral("/Music/a b.mp3")},
        {QStringLiteral("file:///Music/a b.mp3"), QStringLiteral("/Music/a b.mp3")},
        {QStringLiteral("FILE://LocalHost/Music/c.mp3"), QStringLiteral("/Music/c.mp3")},
        {QStringLiteral("file:///Music/x/../../../d.mp3"), QStringLiteral("/d.mp3")},
        // Another machine's file is never taken for a local one.
        {QStringLiteral("file://server/Music/c.mp3"), std::nullopt},
        {QStringLiteral("http://example.com/stream.mp3"), std::nullopt},
        {QStringLiteral("https://example.com/a.flac"), std::nullopt},
        {QStringLiteral("file:///Music/a%00b.mp3"), std::nullopt},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.mp3"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \t "), std::nullopt},
        {QStringLiteral("/") + longName + QStringLiteral(".mp3"), std::nullopt},   // over 4096 bytes
        {QStringLiteral("/") + QString(10'000, QLatin1Char('b')), std::nullopt},    // over 8192 bytes
        {QStringLiteral("file:///") + longName, std::nullopt},
        {QStringLiteral("/") + QString(4000, QLatin1Char('c')), QStringLiteral("/") + QString(4000, QLatin1Char('c'))},
    };
    for (const ReferenceCase& c : cases) {
        // Both sides are optionals, so a refusal differs from an empty path. The cut to 80
        // characters keeps the very long names out of the failure message.
        EXPECT_EQ(PlaylistReference::resolve(c.reference, kFolder), c.path) << c.reference.left(80).toStdString();
    }
}

TEST(PlaylistReference, SplitsLinesAtEveryUsualTerminator)
{
    QStringList lines;
    PlaylistReference::forEachLine(u"a\nb\r\nc\rd\u2028e\u0085f\u2029g", [&](QStringView line) {
        lines.append(line.toString());
        return true;
    });
    EXPECT_EQ(lines, (QStringList{"a", "b", "c", "d", "e", "f", "g"}));

    int calls = 0;
    // Returning false stops the walk: the first call gives 1 < 2, the second 2 < 2, and c is never
    // passed on.
    PlaylistReference::forEachLine(u"a\nb\nc", [&](QStringView) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(M3UPlaylistReader, SkipsDirectivesBlanksStreamsAndRepeats)
{
    const QString text = QStringLiteral(
        "#EXTM3U\r\n"
        "#EXTINF:123,Artist - Title\r\n"
        "   song.mp3   \r\n"
        "\r\n"
        "      \n"
        "http://radio.example/stream\n"
        "file:///Music/a%20b.mp3\n"
        "song.mp3\n"
        "/Music/x/../y.mp3\n"
        "# comment.mp3\n");
    // The second song.mp3 resolves to the same path as the trimmed first one and is dropped. The
    // comment line is skipped although it ends like a file name.
    EXPECT_EQ(M3UPlaylistReader::filePaths(text, kFolder),
        (QStringList{"/pl/sub/song.mp3", "/Music/a b.mp3", "/Music/y.mp3"}));
}

TEST(M3UPlaylistReader, SkipsOverlongLinesAndStopsAtTheEntryLimit)
{
    const QString overlong = QStringLiteral("/m/") + QString(9000, QLatin1Char('x')) + QStringLiteral(".mp3");
    EXPECT_TRUE(M3UPlaylistReader::filePaths(overlong + QStringLiteral("\n"), kFolder).isEmpty());

    // Every path is different, so the removal of repeats cannot shorten the list; numbers 0 to
    // 199999 fill the 200000 places.
    QString text;
    for (int i = 0; i < 250'000; ++i)
        text += QStringLiteral("/m/%1.mp3\n").arg(i);
    const QStringList paths = M3UPlaylistReader::filePaths(text, kFolder);
    ASSERT_EQ(paths.size(), PlaylistReference::kMaxEntries);
    EXPECT_EQ(paths.first(), QStringLiteral("/m/0.mp3"));
    EXPECT_EQ(paths.last(), QStringLiteral("/m/199999.mp3"));
}

TEST(PLSPlaylistReader, FollowsEntryNumbersAndTheFirstLineOfEachNumber)
{
    const QString text = QStringLiteral(
        "[playlist]\n"
        "File2=b.mp3\n"
        "File1=a.mp3\n"
        "File1=c.mp3\n"
        "Title1=Something\n"
        "Length1=100\n"
        "NumberOfEntries=3\n"
        "Version=2\n"
        "  file10 =  j.mp3 \n"
        "FILE03=d.mp3\n"
        "File4=b.mp3\n"
        "File5=http://radio.example/stream\n");
    // File1 keeps a.mp3, its first line. File4 repeats b.mp3 and File5 is a stream, so both drop
    // out. FILE03 counts as 3 and file10 comes last. Four paths come back, so NumberOfEntries=3 is
    // no limit.
    EXPECT_EQ(PLSPlaylistReader::filePaths(text, kFolder),
        (QStringList{"/pl/sub/a.mp3", "/pl/sub/b.mp3", "/pl/sub/d.mp3", "/pl/sub/j.mp3"}));
}

TEST(PLSPlaylistReader, SortsEntriesByNumber)
{
    // Numbers compare as integers; as text, 10 would sort before 2.
    QList<PLSPlaylistReader::NumberedEntry> pls{{10, "/j"}, {2, "/b"}, {1, "/a"}};
    PLSPlaylistReader::sortByNumber(pls);
    EXPECT_EQ(pls[0].number, 1);
    EXPECT_EQ(pls[1].number, 2);
    EXPECT_EQ(pls[2].number, 10);
}

TEST(PLSPlaylistReader, TakesOnlyFileKeysNumberedOneTo200000)
{
    // Leading zeros do not count against a key, so a 22-digit 7 is accepted, while twenty nines
    // must give none and not an overflowed number.
    const struct {
        const char* key;
        std::optional<int> number;
    } cases[] = {
        {"file1", 1}, {"file03", 3}, {"file200000", 200'000}, {"file0000000000000000000007", 7},
        {"file0", std::nullopt}, {"file", std::nullopt}, {"filex", std::nullopt}, {"file200001", std::nullopt},
        {"file99999999999999999999", std::nullopt}, {"file-1", std::nullopt}, {"file 2", std::nullopt},
        {"title1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLSPlaylistReader::entryNumber(QString::fromLatin1(c.key)), c.number) << c.key;
}
