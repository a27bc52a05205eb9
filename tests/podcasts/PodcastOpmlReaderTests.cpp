/*
 * Checks how feed addresses are pulled out of OPML subscription lists, first from bytes in memory
 * and then from files. Small helpers build the documents, so that a test states just the outlines
 * it cares about. The file tests cover merging, duplicates, limits on addresses and files, and the
 * refusal messages that come back beside the addresses. A bad file must not stop the ones after
 * it, which is why good files are mixed with bad ones.
 */
#include <podcasts/PodcastOpmlReader.h>

#include <QFile>

#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The XML declaration at the front is exactly 21 bytes long. Tests that need a different prologue
// cut it off with mid(21), so changing it here means changing those calls too.
QByteArray opml(const QByteArray& outlines)
{
    return "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Subs</title></head><body>" + outlines
        + "</body></opml>";
}

// The address is inserted without escaping, so a test can place a bare ampersand or an entity
// reference in the attribute. The attribute name is a parameter in order to try other spellings.
QByteArray outline(const QByteArray& url, const char* attribute = "xmlUrl")
{
    return "<outline type=\"rss\" text=\"x\" " + QByteArray(attribute) + "=\"" + url + "\"/>";
}

// The local QFile closes and flushes when the function returns, so the data can be read through
// the returned path at once. An existing file of that name is replaced.
QString writeFile(const QString& folder, const QString& name, const QByteArray& data)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// Comparing strings makes a mismatch readable, and toString() shows percent-encoded letters such
// as é in decoded form.
QStringList strings(const QList<QUrl>& urls)
{
    QStringList list;
    for (const QUrl& url : urls)
        list.append(url.toString());
    return list;
}

} // namespace

TEST(PodcastOpmlReader, OutlineRules)
{
    // Outlines inside a category count like those at the top. The spellings xmlUrl and xmlurl are
    // taken but XMLURL is not, and an ftp address, a leading space or a relative address drops the
    // outline. A bare ampersand and the HTML entity for é are not well-formed XML here, yet both
    // outlines must survive.
    const QByteArray document = opml("<outline text=\"Category\">" + outline("https://a.example.com/feed")
        + outline("https://b.example.com/feed", "xmlurl") + outline("https://c.example.com/feed", "XMLURL")
        + outline("ftp://d.example.com/feed") + outline(" https://e.example.com/feed") + outline("/relative")
        + "</outline>" + outline("https://f.example.com/?a=1&b=2") + outline("https://g.example.com/caf&eacute;"));
    EXPECT_EQ(strings(PodcastOpmlReader::outlineFeedURLs(document)),
        (QStringList {"https://a.example.com/feed", "https://b.example.com/feed", "https://f.example.com/?a=1&b=2",
            QString::fromUtf8("https://g.example.com/café")}));

    // Broken halfway: the outlines before the break count.
    const QByteArray broken = opml(outline("https://a.example.com/1") + "<outline <<" + outline("https://a.example.com/2"));
    EXPECT_EQ(strings(PodcastOpmlReader::outlineFeedURLs(broken)), QStringList {"https://a.example.com/1"});

    // All 1500 addresses differ, so the drop to 1000 comes from the cap and not from removing
    // duplicates.
    QByteArray many;
    for (int i = 0; i < 1500; ++i)
        many += outline("https://a.example.com/" + QByteArray::number(i));
    EXPECT_EQ(PodcastOpmlReader::outlineFeedURLs(opml(many)).size(), 1000);

    // Cutting the first 21 bytes of the inner document leaves a single XML declaration, with the
    // document type right after it. The outline has an https address, but it depends on an
    // external entity and must yield nothing.
    const QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        + opml(outline("https://a.example.com/&x;")).mid(21);
    EXPECT_TRUE(PodcastOpmlReader::outlineFeedURLs(entities).isEmpty());

    // The 130 open elements exceed the limit of 128 levels, so the feed inside them is not
    // reported.
    const QByteArray deep = QByteArray("<outline>").repeated(130) + outline("https://a.example.com/deep");
    EXPECT_TRUE(PodcastOpmlReader::outlineFeedURLs(deep).isEmpty());
}

TEST(PodcastOpmlReader, FilesAreReadWithinTheirLimits)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("opml"));
    QStringList paths;
    // These three are one feed: the case of scheme and host does not matter, and the fragment is
    // ignored. The same address comes again in two.opml, so duplicates have to be removed across
    // files as well as within one.
    paths << writeFile(folder, "one.opml",
        opml(outline("https://feeds.example.com/p") + outline("HTTPS://FEEDS.example.com/p")
            + outline("https://feeds.example.com/p#top")));
    paths << writeFile(folder, "two.opml", opml(outline("https://feeds.example.com/p") + outline("https://x.example.com/q")));
    paths << writeFile(folder, "empty.opml", "");
    paths << folder + "/missing.opml";
    // The link leads to two.opml, whose addresses are in the result already, so it must add
    // nothing. The empty and the missing file add nothing either.
    QFile::link(paths[1], folder + "/link.opml");
    paths << folder + "/link.opml";
    EXPECT_EQ(strings(PodcastOpmlReader::feedURLs(paths, 1000)),
        (QStringList {"https://feeds.example.com/p", "https://x.example.com/q"}));
    // The second argument limits the addresses returned over all the files together, and zero
    // gives an empty list.
    EXPECT_EQ(PodcastOpmlReader::feedURLs(paths, 1).size(), 1);
    EXPECT_TRUE(PodcastOpmlReader::feedURLs(paths, 0).isEmpty());

    // With one distinct address per file, the size of the result equals the number of files read.
    // The address limit of 1000 is far off, so 64 is the limit on files.
    QStringList seventy;
    for (int i = 0; i < 70; ++i)
        seventy << writeFile(folder, QStringLiteral("f%1.opml").arg(i),
            opml(outline("https://a.example.com/" + QByteArray::number(i))));
    EXPECT_EQ(PodcastOpmlReader::feedURLs(seventy, 1000).size(), 64);
}

// A list that is not read says why, in a sentence naming the file; the
// other files are read all the same, in the encoding they declare.
TEST(PodcastOpmlReader, RefusedFilesSayWhy)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("opml-refused"));
    const QString big = writeFile(folder, "big.opml", opml(outline("https://big.example.com/feed")));
    // Growing the file pads a valid list with zero bytes to one byte past the limit, so the size
    // is the reason it is refused.
    ASSERT_TRUE(QFile::resize(big, PodcastOpmlReader::kMaximumFileBytes + 1));
    // The first two lists declare a general and a parameter entity; both are refused for the
    // declaration itself. The deep list has 129 open outlines, one over the limit. In the
    // ISO-8859-1 list the single byte E9 means é, which is not valid UTF-8 there, so the result
    // depends on honouring the declared encoding.
    const QStringList paths = {
        writeFile(folder, "entity.opml",
            "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x \"https://x.example.com/\">]>"
                + opml(outline("&x;")).mid(21)),
        writeFile(folder, "parameter.opml",
            "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY % p \"<!ENTITY x 'y'>\"> %p;]>"
                + opml(outline("https://p.example.com/feed")).mid(21)),
        big,
        writeFile(folder, "deep.opml", QByteArray("<outline>").repeated(129) + outline("https://d.example.com/feed")),
        writeFile(folder, "latin1.opml",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + opml(outline("https://a.example.com/caf\xe9")).mid(21)),
        writeFile(folder, "good.opml", opml(outline("https://ok.example.com/feed"))),
    };
    const PodcastOpmlFeedList read = PodcastOpmlReader::readFeedURLs(paths, 1000);
    // Both good files come after refused ones in the list, so this also shows that reading goes
    // on.
    EXPECT_EQ(strings(read.urls),
        (QStringList {QString::fromUtf8("https://a.example.com/café"), "https://ok.example.com/feed"}));
    const QString list = QStringLiteral("The subscription list \u201C%1\u201D ");
    // Refusals keep the order of the paths passed in, and the files that were read leave no entry.
    EXPECT_EQ(read.refusals,
        (QStringList {list.arg("entity.opml") + "is not valid XML (line 1: XML entity declarations are not allowed).",
            list.arg("parameter.opml") + "is not valid XML (line 1: XML entity declarations are not allowed).",
            list.arg("big.opml") + "exceeded the 16 MB safety limit.",
            list.arg("deep.opml") + "nests its outlines deeper than 128 levels."}));
}
