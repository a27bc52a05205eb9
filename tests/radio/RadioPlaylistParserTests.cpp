/*
 * Feeds playlist texts and files to the station parser and compares the stations that come out
 * with expected lists. Most cases go through entries(), which resolves addresses against a remote
 * base unless told otherwise and reduces each station to its name and address. The entity and file
 * tests also call read and readFile, whose results can tell an error from an empty list. In the
 * bounds test the stop request comes last, because parsing under it yields nothing.
 */
#include <playlistformats/RadioPlaylistParser.h>
#include <radio/RadioPlaylistStations.h>

#include <core/VeskTaskContext.h>
#include <support/TestSupport.h>

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The closing slash matters: with it "stream.mp3" resolves to /radio/stream.mp3, without it the
// last segment would be replaced and give /stream.mp3.
const QUrl kRemoteBase(QStringLiteral("http://lists.example/radio/"));
const QUrl kLocalBase = QUrl::fromLocalFile(QStringLiteral("/srv/lists/"));

struct Entry {
    QString name;
    QString url;
    // Compares name and address, which lets whole vectors be checked with one EXPECT_EQ, order and
    // duplicates included.
    friend bool operator==(const Entry&, const Entry&) = default;
    // GoogleTest uses this operator to print entries when a comparison fails; without it the
    // output would be raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Entry& e)
    {
        return out << e.name.toStdString() << " <" << e.url.toStdString() << ">";
    }
};

// Keeps the order in which the parser returns the stations. It sees only the list, so a refused
// document and one without streams both come back empty here.
std::vector<Entry> entries(const QString& text, const QUrl& base = kRemoteBase)
{
    std::vector<Entry> result;
    for (const auto& station : RadioPlaylistStations::parse(text, base))
        result.push_back({ station.name, station.streamURL.toString() });
    return result;
}

} // namespace

TEST(RadioPlaylistParser, M3uTitlesAndLines)
{
    struct Case {
        const char* what;
        QString text;
        std::vector<Entry> expected;
    };
    // A title starts after the first comma outside quotes, so "News, Talk" in an attribute does
    // not split it, while later commas stay part of it. It waits for the next address: blank lines
    // and comments leave it in place, but a refused line such as ftp uses it up, and the http line
    // after that falls back to its host name. The host also serves as the name when the title is
    // empty or has no comma before it.
    const std::vector<Case> cases = {
        { "title with commas", "#EXTM3U\n#EXTINF:-1, Jazz, Blues & More \nhttp://a.example/s",
            { { "Jazz, Blues & More", "http://a.example/s" } } },
        { "title ending at its comma", "#extinf:-1,\nhttp://a.example/s", { { "a.example", "http://a.example/s" } } },
        { "title without comma", "#EXTINF:-1 no comma\nhttp://a.example/s", { { "a.example", "http://a.example/s" } } },
        { "comment and blank keep the title", "#EXTINF:1,Kept\n\n# note\nhttp://a.example/s",
            { { "Kept", "http://a.example/s" } } },
        { "unusable line drops the title", "#EXTINF:1,Lost\nftp://a.example/s\nhttp://a.example/t",
            { { "a.example", "http://a.example/t" } } },
        { "query with =", "http://a.example/listen?id=5&x=y", { { "a.example", "http://a.example/listen?id=5&x=y" } } },
        { "relative remote", "stream.mp3", { { "lists.example", "http://lists.example/radio/stream.mp3" } } },
        { "refused schemes and hosts", "ftp://a.example/\nfile:///etc/passwd\nhttp:///nohost\n", {} },
        { "duplicates kept", "http://a.example/s\r\nhttp://a.example/s",
            { { "a.example", "http://a.example/s" }, { "a.example", "http://a.example/s" } } },
        { "byte-order mark", QStringLiteral("\uFEFF#EXTM3U\nhttp://a.example/s"), { { "a.example", "http://a.example/s" } } },
        { "attribute with a comma", "#EXTINF:-1 group-title=\"News, Talk\",Radio One\nhttp://a.example/s",
            { { "Radio One", "http://a.example/s" } } },
        { "attributes and quotes in the title", "#EXTINF:-1 a=\"x,y\" b=\"\",Rock \"n\" Roll, Live\nhttp://a.example/s",
            { { "Rock \"n\" Roll, Live", "http://a.example/s" } } },
        { "comma only inside quotes", "#EXTINF:-1 tvg-name=\"A,B\"\nhttp://a.example/s",
            { { "a.example", "http://a.example/s" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries(c.text), c.expected) << c.what;
    // Against a local base the relative line becomes a file address, which is not a stream, so
    // nothing is left.
    EXPECT_TRUE(entries(QStringLiteral("stream.mp3"), kLocalBase).empty());
}

TEST(RadioPlaylistParser, PlsQuirks)
{
    // Header, count first, spaces around "=", key cases, CR LF: on the
    // playlist's own server none of the key lines may pass for a stream.
    const QString pls = QStringLiteral("[playlist]\r\nNumberOfEntries=2\r\nFile1 = http://a.example/one \r\n"
                                       "Title1=One\r\nLength1=-1\r\nFILE2=http://a.example/two\r\nfile3=relative.aac\r\n"
                                       "Version=2\r\n");
    // The declared count of 2 does not cap the list, as file3 still comes out. Title1 is not taken
    // as a name either: the first entry appears under its host.
    const std::vector<Entry> expected = { { "a.example", "http://a.example/one" },
        { "a.example", "http://a.example/two" }, { "lists.example", "http://lists.example/radio/relative.aac" } };
    EXPECT_EQ(entries(pls), expected);
}

TEST(RadioPlaylistParser, KeyLinesBelongToPlsListsOnly)
{
    struct Case {
        const char* what;
        QString text;
        std::vector<Entry> expected;
    };
    // Before a [playlist] header "File1=stream.mp3" is an ordinary relative address. After it,
    // which may have blanks around it and any letter case, only "file" followed by digits alone
    // names an entry: file02 counts, while Filename, file and File1x are dropped. A line like
    // files/a.mp3?id=7 contains "=" too, yet must still be read as an address.
    const std::vector<Case> cases = {
        { "relative entry with a query", "#EXTM3U\nfiles/stream.mp3?id=7",
            { { "lists.example", "http://lists.example/radio/files/stream.mp3?id=7" } } },
        { "file key outside a PLS list", "File1=stream.mp3",
            { { "lists.example", "http://lists.example/radio/File1=stream.mp3" } } },
        { "PLS entries and other keys", "\n [Playlist] \nFilename=http://a.example/no\nfile=http://a.example/no\n"
                                        "File1x=http://a.example/no\nfile02=http://a.example/yes\nfiles/a.mp3?id=7\n",
            { { "a.example", "http://a.example/yes" },
                { "lists.example", "http://lists.example/radio/files/a.mp3?id=7" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries(c.text), c.expected) << c.what;
}

TEST(RadioPlaylistParser, XspfAndAsx)
{
    // The XML escape &amp; has to come out as a plain "&" in the address, and the ftp track is
    // dropped without spoiling the one before it.
    const QString xspf = QStringLiteral(
        "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
        "<track><location>http://a.example/x?a=1&amp;b=2</location><title>Ex</title></track>"
        "<track><location>ftp://a.example/no</location></track></trackList></playlist>");
    EXPECT_EQ(entries(xspf), (std::vector<Entry> { { "Ex", "http://a.example/x?a=1&b=2" } }));
    // This is not well-formed XML: the "&" is bare and the second ref is never closed. ASX
    // therefore has to be read leniently, with tag and attribute names in any case and either kind
    // of quote.
    const QString asx = QStringLiteral("<ASX version=\"3.0\"><ENTRY><REF HREF=\"http://a.example/asx?a=1&b=2\"/>"
                                       "</ENTRY><entry><ref href='rel.mp3'></entry></ASX>");
    EXPECT_EQ(entries(asx), (std::vector<Entry> { { "a.example", "http://a.example/asx?a=1&b=2" },
                                { "lists.example", "http://lists.example/radio/rel.mp3" } }));
}

// An XSPF document is read by the safe XML reader: entities are refused
// with a sentence, never expanded, whatever their kind.
TEST(RadioPlaylistParser, XspfEntitiesAreRefusedNotExpanded)
{
    const QString tracks = QStringLiteral("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
                                          "<location>http://&h;/s</location></track></trackList></playlist>");
    // The last case is about 2 million characters as written, but expanded it would be 4000 x
    // 666,000, or 2,664,000,000 characters. It has to be refused at the declaration, before any
    // reference is followed.
    const struct {
        const char* what;
        QString document;
    } cases[] = {
        { "internal", QStringLiteral("<!DOCTYPE playlist [<!ENTITY h \"a.example\">]>") + tracks },
        { "inline parameter",
            QStringLiteral("<!DOCTYPE playlist [<!ENTITY % p \"<!ENTITY h 'a.example'>\"> %p;]>") + tracks },
        { "external", QStringLiteral("<!DOCTYPE playlist [<!ENTITY h SYSTEM \"file:///etc/hostname\">]>") + tracks },
        { "one entity used 666,000 times",
            QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY h \"") + QString(4000, u'A')
                + QStringLiteral("\">]><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>http://x/")
                + QStringLiteral("&h;").repeated(666'000) + QStringLiteral("</location></track></trackList></playlist>") },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(entries(c.document).empty()) << c.what;
        const auto read = RadioPlaylistStations::read(c.document, kRemoteBase);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().message,
            QStringLiteral("The XSPF playlist is not valid XML (line 1: XML entity declarations are not allowed)."))
            << c.what;
    }

    // Broken before the first location: said; after it: the tracks before
    // the break are kept.
    const auto broken = RadioPlaylistStations::read(QStringLiteral("<playlist><trackList><track><location>"), kRemoteBase);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, QStringLiteral("The XSPF playlist is not valid XML (line 1: Premature end of document)."));
    // The second location is never closed, so b.example is left out although its address looks
    // complete.
    EXPECT_EQ(entries(QStringLiteral("<playlist><trackList><track><location>http://a.example/s</location><title>T</title>"
                                     "</track><track><location>http://b.example/")),
        (std::vector<Entry> { { "T", "http://a.example/s" } }));
}

TEST(RadioPlaylistParser, BoundsOfLinesAndStations)
{
    // This many line ends use up the whole allowance, so the address after them falls on the first
    // line that is no longer read. With one fewer, as below, it falls on the last line that is.
    QString lines = QString(QStringLiteral("\n")).repeated(RadioPlaylistParser::kMaximumLines);
    EXPECT_TRUE(entries(lines + QStringLiteral("http://a.example/late")).empty());
    EXPECT_EQ(entries(QString(QStringLiteral("\n")).repeated(RadioPlaylistParser::kMaximumLines - 1)
                  + QStringLiteral("http://a.example/last"))
                  .size(),
        1u);
    // CR LF counts as two line ends.
    EXPECT_TRUE(entries(QString(QStringLiteral("\r\n")).repeated(50'000) + QStringLiteral("http://a.example/x")).empty());

    QString many;
    // The loop includes its upper bound and writes 10,001 addresses, one more than the 10,000
    // stations that are kept.
    for (int i = 0; i <= 10'000; ++i)
        many += QStringLiteral("http://a.example/%1\n").arg(i);
    EXPECT_EQ(entries(many).size(), 10'000u);

    std::stop_source stop;
    stop.request_stop();
    // Puts the stopped token in force until the end of the test. The text that has just given
    // 10,000 stations now gives none.
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_TRUE(entries(many).empty());
    // Under a stop request readFile reports an error. A missing file on its own gives an empty
    // list instead, as the next test shows.
    EXPECT_FALSE(RadioPlaylistStations::readFile(QStringLiteral("/nonexistent")));
}

TEST(RadioPlaylistParser, LocalFilesAreBoundedAndDecoded)
{
    const QString folder = test::makeScratchFolder();
    // The file is closed when the lambda returns and its QFile is destroyed, so the bytes are on
    // disk before readFile opens the path.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Latin-1 title, a relative entry that stays a file, an absolute stream.
    const auto latin = RadioPlaylistStations::readFile(
        write(QStringLiteral("l.pls"), "[playlist]\nTitle1=x\nFile1=local.mp3\n#EXTINF:0,Caf\xe9\nhttp://a.example/s\n"));
    ASSERT_TRUE(latin);
    // Only the http line counts: local.mp3 resolves to a file beside the playlist. The #EXTINF
    // title is honoured even inside a [playlist] list.
    ASSERT_EQ(latin->size(), 1);
    // A lone E9 byte is not valid UTF-8, so the text has to be taken as Latin-1 for the name to
    // come out right.
    EXPECT_EQ(latin->first().name, QStringLiteral("Caf\u00e9"));

    // Windows tools write UTF-16 with its byte-order mark.
    QStringEncoder littleEndian(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder bigEndian(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    // The note sign lies outside Latin-1, so the title survives only if the bytes are really
    // decoded as UTF-16.
    const auto wideM3U = RadioPlaylistStations::readFile(write(QStringLiteral("w.m3u"),
        littleEndian.encode(QStringLiteral("#EXTM3U\r\n#EXTINF:-1,Caf\u00e9 \u266B\r\nhttp://a.example/w\r\n"))));
    ASSERT_TRUE(wideM3U);
    ASSERT_EQ(wideM3U->size(), 1);
    EXPECT_EQ(wideM3U->first().name, QStringLiteral("Caf\u00e9 \u266B"));
    EXPECT_EQ(wideM3U->first().streamURL, QUrl(QStringLiteral("http://a.example/w")));
    // The same check for the other byte order, this time with a PLS list.
    const auto widePLS = RadioPlaylistStations::readFile(write(QStringLiteral("w.pls"),
        bigEndian.encode(QStringLiteral("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://a.example/p\r\n"))));
    ASSERT_TRUE(widePLS);
    ASSERT_EQ(widePLS->size(), 1);
    EXPECT_EQ(widePLS->first().streamURL, QUrl(QStringLiteral("http://a.example/p")));

    QByteArray big = "http://a.example/s\n";
    // Pads with line ends to exactly one byte over the limit. The stream is on the first line, so
    // it can only be lost through the file's size, not through the line limit.
    big += QByteArray(RadioPlaylistParser::kMaximumLocalFileBytes + 1 - big.size(), '\n');
    const auto tooBig = RadioPlaylistStations::readFile(write(QStringLiteral("big.m3u"), big));
    // A file that is too large is not an error for the caller: the result holds a value, and that
    // value is an empty list. The missing file below is treated the same way.
    ASSERT_TRUE(tooBig);
    EXPECT_TRUE(tooBig->isEmpty());
    const auto missing = RadioPlaylistStations::readFile(folder + QStringLiteral("/missing.m3u"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}
