/*
 * Feeds hand-written RSS and Atom documents to the podcast feed parser and checks the parsed feed
 * or the error message. The small builders rss(), item() and enclosure() assemble a document from
 * the inside out, and titles() and mediaURLs() reduce a parsed feed to lists that compare in one
 * step. The tests go from ordinary feeds and the choice of the media address through broken but
 * readable input to truncation, size limits and entity declarations. They share no changing state,
 * so their order does not matter.
 */
#include <podcasts/PodcastFeedParser.h>

#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vesk;

namespace {

const QUrl kBase(QStringLiteral("https://feeds.example.com/show/rss.xml"));

QByteArray rss(const QByteArray& items, const QByteArray& channel = "<title>Show</title>")
{
    // The declaration and its line break are exactly 39 bytes long. The entity tests cut them off
    // with mid(39) to put a DOCTYPE in front of the root element, so a change to this text has to
    // be matched there.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>" + channel + items
        + "</channel></rss>";
}

QByteArray item(const QByteArray& inner)
{
    return "<item>" + inner + "</item>";
}

// The address goes in unescaped. One test uses this to get a bare ampersand into an attribute.
QByteArray enclosure(const QByteArray& url)
{
    return "<enclosure url=\"" + url + "\" type=\"audio/mpeg\" length=\"1\"/>";
}

QStringList titles(const ParsedPodcastFeed& feed)
{
    QStringList list;
    for (const PodcastEpisode& e : feed.episodes)
        list.append(e.title);
    return list;
}

QStringList mediaURLs(const ParsedPodcastFeed& feed)
{
    QStringList list;
    for (const PodcastEpisode& e : feed.episodes)
        list.append(e.mediaURL.toString());
    return list;
}

} // namespace

// The itunes: and content: prefixes are used without any xmlns declaration, which a
// namespace-aware XML reader would reject.
TEST(PodcastFeedParser, ReadsRssWithUndeclaredPrefixes)
{
    // Four items go in and three episodes come out, because the one without media is dropped. The
    // second has an empty guid and no title, and the last repeats the guid of the first.
    const QByteArray feed = rss(
        item("<title> First\n episode </title><guid>g1</guid><pubDate>Tue, 05 Mar 2024 10:00:00 +0000</pubDate>"
             "<itunes:duration>1:02:03</itunes:duration>"
             "<content:encoded><![CDATA[<p>Tom &amp; Jerry</p>]]></content:encoded><description>later</description>"
             + enclosure("https://cdn.example.com/1.mp3"))
            + item("<guid></guid>" + enclosure("media/episode42.mp3"))
            + item("<title>no media</title>") + item("<guid>g1</guid><title>again</title>" + enclosure("https://cdn.example.com/1b.mp3")),
        "<title>My\u00a0 Show</title><itunes:author>Ann</itunes:author>"
        "<itunes:image href=\"https://img.example.com/a.png\"/><image><url>https://img.example.com/b.png</url></image>");
    const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(feed, kBase);
    ASSERT_TRUE(parsed) << parsed.error().message.toStdString();
    // The no-break space and the ordinary space after it collapse into a single space.
    EXPECT_EQ(parsed->title, QStringLiteral("My Show"));
    EXPECT_EQ(parsed->author, QStringLiteral("Ann"));
    // The feed names two pictures; the address in the image element is used here, not the one in
    // itunes:image.
    EXPECT_EQ(parsed->artworkURL, std::optional<QUrl>(QUrl(QStringLiteral("https://img.example.com/b.png"))));
    ASSERT_EQ(parsed->episodes.size(), 3);
    const PodcastEpisode& first = parsed->episodes[0];
    EXPECT_EQ(first.id, QStringLiteral("g1"));
    EXPECT_EQ(first.title, QStringLiteral("First episode"));
    // 1:02:03 is 1 × 3600 + 2 × 60 + 3 = 3723 seconds.
    EXPECT_EQ(first.duration, std::optional<double>(3723));
    // The encoded content is preferred to the description "later". Inside CDATA the markup and
    // &amp; are plain characters to XML, so the tags are removed and the entity decoded in a
    // further step.
    EXPECT_EQ(first.summary, QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(first.publishedAt, std::optional<QDateTime>(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC)));
    // A relative enclosure resolves against the feed's address; an empty
    // guid and title fall back to the media address and file name.
    EXPECT_EQ(parsed->episodes[1].mediaURL, QUrl(QStringLiteral("https://feeds.example.com/show/media/episode42.mp3")));
    EXPECT_EQ(parsed->episodes[1].id, QStringLiteral("https://feeds.example.com/show/media/episode42.mp3"));
    EXPECT_EQ(parsed->episodes[1].title, QStringLiteral("episode42.mp3"));
    // Repeated guids are left to the merge.
    EXPECT_EQ(parsed->episodes[2].id, QStringLiteral("g1"));
}

TEST(PodcastFeedParser, MediaAddressRules)
{
    // Each case is the inside of one item and the address that should win. Together they show that
    // the type ranks candidates more than it excludes them: audio beats a picture in either order,
    // yet a picture or a video enclosure on its own is still taken. The scheme does exclude, as
    // ftp shows, and a link counts only with the enclosure relation. Type and relation are matched
    // without regard to case, as in Audio/MP4 and Enclosure.
    const struct {
        const char* name;
        QByteArray inner;
        const char* media; // empty: no episode
    } cases[] = {
        {"video content ignored", enclosure("https://a.example.com/1.mp3")
                + "<media:content url=\"https://a.example.com/1.mp4\" type=\"video/mp4\"/>",
            "https://a.example.com/1.mp3"},
        {"audio content wins", enclosure("https://a.example.com/1.mp3")
                + "<media:content url=\"https://a.example.com/1.m4a\" type=\"Audio/MP4\"/>",
            "https://a.example.com/1.m4a"},
        {"video enclosure taken", "<enclosure url=\"https://a.example.com/v.mp4\" type=\"video/mp4\"/>",
            "https://a.example.com/v.mp4"},
        {"ftp ignored", enclosure("ftp://a.example.com/1.mp3"), ""},
        {"link without rel ignored", "<link href=\"https://a.example.com/1.mp3\"/>", ""},
        {"link enclosure", "<link rel=\"Enclosure\" href=\"https://a.example.com/l.mp3\"/>",
            "https://a.example.com/l.mp3"},
        // A picture or a text listed after the audio does not displace it.
        {"picture content after audio", enclosure("https://a.example.com/1.mp3")
                + "<media:content url=\"https://a.example.com/avatar.jpg\" medium=\"image\"/>",
            "https://a.example.com/1.mp3"},
        {"picture enclosure after audio", enclosure("https://a.example.com/2.mp3")
                + "<enclosure url=\"https://a.example.com/cover.jpg\" length=\"1\" type=\"image/jpeg\"/>",
            "https://a.example.com/2.mp3"},
        {"text link after audio", enclosure("https://a.example.com/3.mp3")
                + "<link rel=\"enclosure\" type=\"text/html\" href=\"https://a.example.com/notes.html\"/>",
            "https://a.example.com/3.mp3"},
        {"audio after picture", "<enclosure url=\"https://a.example.com/cover.jpg\" type=\"image/jpeg\"/>"
                + enclosure("https://a.example.com/4.mp3"),
            "https://a.example.com/4.mp3"},
        {"picture alone", "<enclosure url=\"https://a.example.com/cover.jpg\" type=\"image/jpeg\"/>",
            "https://a.example.com/cover.jpg"},
    };
    for (const auto& c : cases) {
        const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(rss(item(c.inner)), kBase);
        ASSERT_TRUE(parsed) << c.name;
        // Compares the whole list, so a case fails on a wrong address as well as on an extra or a
        // missing episode.
        EXPECT_EQ(mediaURLs(*parsed), QString::fromLatin1(c.media).isEmpty() ? QStringList()
                                                                              : QStringList {QString::fromLatin1(c.media)})
            << c.name;
    }
}

// The Atom counterpart of the RSS test: id, summary and an enclosure link take the places of guid,
// description and the enclosure element.
TEST(PodcastFeedParser, ReadsAtom)
{
    const QByteArray atom = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Show</title>"
                            "<author><name>Bea</name></author><entry><id>urn:1</id><title>E1</title>"
                            "<published>2024-03-05T10:00:00Z</published><summary>S</summary>"
                            "<link rel=\"enclosure\" href=\"https://a.example.com/e1.mp3\"/></entry></feed>";
    const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(atom, kBase);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->title, QStringLiteral("Atom Show"));
    // The author's name is a child's text, which the parent does not gather.
    EXPECT_EQ(parsed->author, QString());
    ASSERT_EQ(parsed->episodes.size(), 1);
    EXPECT_EQ(parsed->episodes[0].id, QStringLiteral("urn:1"));
    EXPECT_EQ(parsed->episodes[0].summary, QStringLiteral("S"));
}

// An aggregated entry names the feed it came from in <source>; nothing in
// there is the entry's own, but media inside a media:group still count.
TEST(PodcastFeedParser, AtomSourceIsNotTheEntry)
{
    // Placed ahead of the entry's own elements and filled with the same element names. A parser
    // that took the first id, title, date or enclosure it met would return these values and fail
    // every comparison below.
    const QByteArray source = "<source><id>tag:src</id><title>Source Feed</title><updated>2020-01-01T00:00:00Z</updated>"
                              "<link rel=\"enclosure\" href=\"http://ex.com/source.mp3\"/></source>";
    // The second entry has its only media inside media:group, so it is nested just like the link
    // in the source element. Ignoring everything nested would lose the episode; only the source
    // element may be skipped.
    const QByteArray atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Planet</title>"
                            "<entry>" + source + "<id>tag:ep1</id><title>One</title><updated>2024-03-05T10:00:00Z</updated>"
                            "<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"http://ex.com/1.mp3\"/></entry>"
                            "<entry>" + source + "<id>tag:ep2</id><title>Two</title><updated>2024-03-06T10:00:00Z</updated>"
                            "<media:group><media:content url=\"http://ex.com/2.mp3\" type=\"audio/mpeg\"/></media:group>"
                            "</entry></feed>";
    const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(atom, kBase);
    ASSERT_TRUE(parsed) << parsed.error().message.toStdString();
    EXPECT_EQ(parsed->title, QStringLiteral("Planet"));
    ASSERT_EQ(parsed->episodes.size(), 2);
    const struct {
        const char* id;
        const char* title;
        int day;
        const char* media;
    } expected[] = {{"tag:ep1", "One", 5, "http://ex.com/1.mp3"}, {"tag:ep2", "Two", 6, "http://ex.com/2.mp3"}};
    for (int i = 0; i < 2; ++i) {
        const PodcastEpisode& episode = parsed->episodes[i];
        EXPECT_EQ(episode.id, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(episode.title, QString::fromLatin1(expected[i].title));
        // The entries have no published element, so the date comes from updated. The day differs
        // between them, and the source's date of 2020 must not appear.
        EXPECT_EQ(episode.publishedAt,
            std::optional<QDateTime>(QDateTime(QDate(2024, 3, expected[i].day), QTime(10, 0), Qt::UTC)));
        EXPECT_EQ(episode.mediaURL, QUrl(QString::fromLatin1(expected[i].media)));
    }
}

// What servers really send: a strict reader stops at each of these.
TEST(PodcastFeedParser, BrokenButHarmlessDocumentsAreRead)
{
    // The byte E9 is é in both Latin-1 and windows-1252, but followed by a space or a letter it is
    // not valid UTF-8. Further traps are a bare ampersand and the HTML entities nbsp and eacute,
    // which XML does not define.
    const QByteArray body = "<rss><channel><title>Caf\xe9 &nbsp;&amp; bar & grill &eacute; &unknown;</title>"
        + item("<title>\xe9t\xe9</title>" + enclosure("https://a.example.com/1.mp3?a=1&b=2")) + "</channel></rss>";
    const struct {
        const char* name;
        QByteArray data;
        QString charset;
    } cases[] = {
        {"undeclared Latin-1", body, {}},
        {"blanks before the declaration", "\n  <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, {}},
        {"HTTP charset", body, QStringLiteral("windows-1252")},
    };
    for (const auto& c : cases) {
        const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(c.data, kBase, c.charset);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message.toStdString();
        // The no-break space from &nbsp; merges with the space before it, the bare ampersand
        // survives, &eacute; becomes é, and the unknown entity stays as it was written.
        EXPECT_EQ(parsed->title, QString::fromUtf8("Café & bar & grill é &unknown;")) << c.name;
        ASSERT_EQ(parsed->episodes.size(), 1) << c.name;
        EXPECT_EQ(parsed->episodes[0].title, QString::fromUtf8("été")) << c.name;
        // The ampersand in the attribute must be kept as it is, although "&b" looks like the start
        // of an entity.
        EXPECT_EQ(parsed->episodes[0].mediaURL.query(), QStringLiteral("a=1&b=2")) << c.name;
    }

    // The byte order mark FF FE announces little-endian UTF-16. The length is given explicitly, so
    // just these two bytes go in.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QString::fromUtf8(rss(item("<title>\u00fc</title>" + enclosure("https://a.example.com/1.mp3"))))
                             .replace(QLatin1String("UTF-8"), QLatin1String("UTF-16"));
    // QString's 16-bit units are copied in the machine's own byte order, which agrees with the
    // mark on little-endian machines. The byte count is twice the number of units.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const VeskResult<ParsedPodcastFeed> parsed = PodcastFeedParser::parse(utf16, kBase);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(titles(*parsed), QStringList {QString::fromUtf8("ü")});
}

TEST(PodcastFeedParser, StructuralErrorsKeepFinishedEpisodes)
{
    const QByteArray full = rss(item("<title>one</title>" + enclosure("https://a.example.com/1.mp3"))
        + item("<title>two</title>" + enclosure("https://a.example.com/2.mp3")));
    // Adding 8 to this position keeps "<title>t", so the document ends inside the second item's
    // title. The first item is already closed and has to survive.
    const qsizetype cut = full.indexOf("<title>two");
    const VeskResult<ParsedPodcastFeed> truncated = PodcastFeedParser::parse(full.left(cut + 8), kBase);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(titles(*truncated), QStringList {QStringLiteral("one")});

    // Ten characters from the start of the first item leave "<item><tit". No episode is finished
    // at that point, so the parse error is reported instead of an empty feed.
    const VeskResult<ParsedPodcastFeed> early = PodcastFeedParser::parse(full.left(full.indexOf("<item>") + 10), kBase);
    ASSERT_FALSE(early);
    // Only the beginning and the end of the message are compared, which leaves the reported
    // position open.
    EXPECT_TRUE(early.error().message.startsWith(QStringLiteral("The podcast feed is not valid XML (line ")))
        << early.error().message.toStdString();
    EXPECT_TRUE(early.error().message.endsWith(QStringLiteral(").")));
}

TEST(PodcastFeedParser, Limits)
{
    QByteArray items;
    // Each title is the item's number, so the last title shows which episodes were kept: the first
    // 2000, numbered 0 to 1999. The unfinished tag after the feed must not turn that into an
    // error.
    for (int i = 0; i < 2500; ++i)
        items += item("<title>" + QByteArray::number(i) + "</title>"
            + enclosure("https://a.example.com/" + QByteArray::number(i) + ".mp3"));
    const VeskResult<ParsedPodcastFeed> many = PodcastFeedParser::parse(rss(items) + "<broken", kBase);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->episodes.size(), 2000);
    EXPECT_EQ(many->episodes.last().title, QStringLiteral("1999"));

    // Tests both sides of the nesting limit: 129 levels fail and 128 pass. Neither document has an
    // episode, so depth is the only difference between them, and a well-formed document without
    // episodes is not an error in itself.
    const QByteArray deep = QByteArray("<a>").repeated(129) + QByteArray("</a>").repeated(129);
    const VeskResult<ParsedPodcastFeed> nested = PodcastFeedParser::parse(deep, kBase);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message, QStringLiteral("No playable podcast episode was found in this RSS or Atom feed."));
    EXPECT_TRUE(PodcastFeedParser::parse(QByteArray("<a>").repeated(128) + QByteArray("</a>").repeated(128), kBase));

    // An overlong summary is cut to 40,000 characters; the episode itself is kept.
    const QByteArray longText(300'000, 'x');
    const VeskResult<ParsedPodcastFeed> longSummary = PodcastFeedParser::parse(
        rss(item("<description>" + longText + "</description>" + enclosure("https://a.example.com/1.mp3"))), kBase);
    ASSERT_TRUE(longSummary);
    EXPECT_EQ(longSummary->episodes[0].summary.size(), 40000);
}

TEST(PodcastFeedParser, EntityDeclarationsAreRefusedNotExpanded)
{
    // Builds nine levels of entities, each naming the one below ten times. Expanded, lol9 would be
    // 10⁹ copies of "lol", about 3 GB of text from a document of a few hundred bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"" + QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    // The loop's first round refers to lol0, but the base entity is called lol, so the references
    // are renamed to complete the chain.
    laughs.replace("&lol0;", "&lol;");
    // Closes the DOCTYPE and appends the feed without its first 39 bytes, since a second XML
    // declaration is not allowed in the middle of a document.
    laughs += "]>" + rss(item("<title>&lol9;</title>" + enclosure("https://a.example.com/1.mp3"))).mid(39);
    const auto started = std::chrono::steady_clock::now();
    const VeskResult<ParsedPodcastFeed> bomb = PodcastFeedParser::parse(laughs, kBase);
    EXPECT_FALSE(bomb);
    // Bounds the time as well: a parser that expanded the entities before giving up would return
    // an error too, but far more slowly.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // An external entity, which would pull a local file into the title if it were resolved. The
    // message has to name the declaration as the reason, so the refusal does not depend on whether
    // that file exists.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        + rss(item("<title>&x;</title>" + enclosure("https://a.example.com/1.mp3"))).mid(39);
    const VeskResult<ParsedPodcastFeed> refused = PodcastFeedParser::parse(external, kBase);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("entity declarations are not allowed")));

    // A DOCTYPE without entities is harmless.
    const QByteArray plain = "<?xml version=\"1.0\"?><!DOCTYPE rss>"
        + rss(item("<title>t</title>" + enclosure("https://a.example.com/1.mp3"))).mid(39);
    EXPECT_TRUE(PodcastFeedParser::parse(plain, kBase));
}
