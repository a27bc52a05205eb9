/*
 * Drives VeskXmlStreamParser with documents built in memory and compares what its handler hears
 * with the expected text. A Recorder flattens the callbacks into one string, and parse() runs a
 * whole document through a fresh recorder and parser, handing back status, failure and events
 * together. The tests at the end use the parser directly, because they feed it in blocks or stop
 * it from inside a callback.
 */
#include <core/VeskTaskContext.h>
#include <core/xml/VeskXmlStreamParser.h>

#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>

using namespace vesk;

namespace {

// Writes what it hears as "<name a=v>", the text, and "</name>".
class Recorder final : public VeskXmlHandler {
public:
    std::string events;
    int elements = 0;
    // Optional hook, called with the number of the element, counted from 1, before that element is
    // written to events.
    std::function<void(int element, const VeskXmlAttributes&)> onStart;

    void startElement(std::string_view name, const VeskXmlAttributes& attributes) override
    {
        // Counted before the hook runs, so the first element is number 1 and an element that
        // cancels the task is still counted.
        ++elements;
        if (onStart)
            onStart(elements, attributes);
        events += "<" + std::string(name);
        // Other attributes leave no trace: <t b0=""> is written as "<t>".
        if (const auto a = attributes.value("a"))
            events += " a=" + std::string(*a);
        events += ">";
    }
    void endElement(std::string_view name) override { events += "</" + std::string(name) + ">"; }
    // Joined without a separator, so the result is the same however many pieces the text arrives
    // in.
    void characters(std::string_view text) override { events += text; }
};

// Holds its own copies, so it stays valid after the parser and recorder of parse() are gone.
struct Outcome {
    VeskStatus status;
    std::optional<VeskXmlParseFailure> failure;
    std::string events;
};

Outcome parse(const QByteArray& document, VeskXmlStreamParser::Encoding encoding = VeskXmlStreamParser::Encoding::Declared)
{
    Recorder recorder;
    VeskXmlStreamParser parser(recorder, encoding);
    VeskStatus status = parser.parse(document);
    return {std::move(status), parser.failure(), recorder.events};
}

// Writes each UTF-16 code unit low byte first, after the mark FF FE: U+00E9 becomes E9 00. The
// length 2 is given because the mark is raw bytes, not text.
QByteArray utf16LittleEndianWithMark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return bytes;
}

} // namespace

// The expected events are UTF-8 whatever the input encoding: the Latin-1 byte E9 has to come out
// as C3 A9. When adding cases, keep a digit or a letter from a to f from directly following a \x
// escape, since the compiler would read it as part of the escape.
TEST(VeskXmlStreamParser, ReadsTheDeclaredEncodingUnlessToldTheTextIsUtf8)
{
    using Encoding = VeskXmlStreamParser::Encoding;
    const QByteArray latin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const struct {
        const char* name;
        QByteArray document;
        Encoding encoding;
        const char* events; // nullptr: malformed
    } cases[] = {
        {"declared Latin-1", latin1Declaration + "<t a=\"\xe9\">Caf\xe9</t>", Encoding::Declared,
            "<t a=\xC3\xA9>Caf\xC3\xA9</t>"},
        {"UTF-16 with a byte order mark",
            utf16LittleEndianWithMark(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>Caf\xC3\xA9</t>")),
            Encoding::Declared, "<t>Caf\xC3\xA9</t>"},
        {"undeclared UTF-8", "<t>Caf\xC3\xA9</t>", Encoding::Declared, "<t>Caf\xC3\xA9</t>"},
        {"decoded text under a stale declaration", latin1Declaration + "<t>Caf\xC3\xA9</t>", Encoding::Utf8,
            "<t>Caf\xC3\xA9</t>"},
        {"Latin-1 bytes taken for UTF-8", "<t>Caf\xe9</t>", Encoding::Utf8, nullptr},
    };
    for (const auto& c : cases) {
        const Outcome outcome = parse(c.document, c.encoding);
        EXPECT_EQ(outcome.status.ok(), c.events != nullptr) << c.name;
        // A malformed document is judged by its status alone; what was heard before the error is
        // left open.
        if (c.events) {
            EXPECT_EQ(outcome.events, c.events) << c.name;
        }
    }
}

TEST(VeskXmlStreamParser, RefusesEveryEntityDeclarationWhereItStands)
{
    const struct {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"internal", "<!DOCTYPE t [<!ENTITY e \"x\">]><t>&e;</t>"},
        {"external", "<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><t>&e;</t>"},
        {"parameter", "<!DOCTYPE t [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><t>&e;</t>"},
        {"on a later line", "<?xml version=\"1.0\"?>\n<!DOCTYPE t [\n  <!ENTITY e \"x\">]><t>&e;</t>"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = parse(c.document);
        ASSERT_FALSE(outcome.status) << c.name;
        EXPECT_EQ(outcome.status.error().message, QStringLiteral("The file declares an XML entity, which is not allowed."))
            << c.name;
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->reason, QStringLiteral("XML entity declarations are not allowed")) << c.name;
        EXPECT_EQ(outcome.failure->line, c.document.count('\n') + 1) << c.name;
        // The body uses &e;, yet not even <t> may be heard: the refusal has to come before the
        // root element.
        EXPECT_EQ(outcome.events, "") << c.name;
    }

    // Malformed input says where; an input that ends inside the document
    // says so.
    const Outcome mismatched = parse("<a>\n<b></a>");
    ASSERT_TRUE(mismatched.failure);
    EXPECT_EQ(mismatched.failure->reason, QStringLiteral("Mismatched tag"));
    EXPECT_EQ(mismatched.failure->line, 2);
    const Outcome cut = parse("<a><b>");
    ASSERT_TRUE(cut.failure);
    EXPECT_EQ(cut.failure->reason, QStringLiteral("Premature end of document"));
}

// The classic attacks: what a real document can hold passes intact; what
// only an attack needs is refused at once (their cost is measured by
// bench_xml_stream_parser).
TEST(VeskXmlStreamParser, ReadsWhatDocumentsHoldAndRefusesWhatOnlyAttacksNeed)
{
    // Lists count attributes named from b<from> on, each with a leading space so that the list can
    // follow a tag name: attributes(0, 2) gives ' b0="" b1=""'.
    auto attributes = [](int from, int count) {
        QByteArray list;
        for (int i = from; i < from + count; ++i)
            list += " b" + QByteArray::number(i) + "=\"\"";
        return list;
    };
    // The same 100 names return on each of the 2,000 tags, so the attributes are many but the
    // different names few.
    QByteArray manyTags = "<r>";
    for (int tag = 0; tag < 2000; ++tag)
        manyTags += "<t" + attributes(0, 100) + "/>";
    manyTags += "</r>";
    // Here the names never repeat: 1,001 tags of 100 run from b0 to b100099, which is 100,100
    // names. Each tag stays below 1.2 KB, so the limit on names is reached and not the one on
    // length.
    QByteArray manyNames = "<r>";
    for (int tag = 0; tag < 1001; ++tag)
        manyNames += "<t" + attributes(tag * 100, 100) + "/>";
    manyNames += "</r>";
    const QByteArray tooLong = "A tag, comment or declaration is longer than 512 KB";
    // Sizes are chosen on either side of the length limit: 400,000 bytes pass, while 200,000
    // attributes on one tag come to about 2 MB. XML forbids "--" inside a comment, so the
    // comment's dashes are broken up as "- " at equal length; otherwise it could be refused as
    // malformed instead of too long.
    const struct {
        const char* name;
        QByteArray document;
        QByteArray refusal; // empty: read
    } cases[] = {
        {"200,000 attributes over 2,000 tags", manyTags, {}},
        {"10,000 levels", QByteArray("<d>").repeated(10'000) + QByteArray("</d>").repeated(10'000), {}},
        {"a 400 KB attribute", "<t a=\"" + QByteArray(400'000, 'v') + "\"/>", {}},
        {"200,000 attributes on one tag", "<t" + attributes(0, 200'000) + "/>", tooLong},
        {"a 100 MB attribute", "<t a=\"" + QByteArray(100'000'000, 'v') + "\"/>", tooLong},
        {"a 600 KB comment", "<t><!--" + QByteArray(600'000, '-').replace("--", "- ") + "--></t>", tooLong},
        {"100,100 attribute names", manyNames, "More than 100,000 different attribute names"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = parse(c.document);
        EXPECT_EQ(outcome.status.ok(), c.refusal.isEmpty()) << c.name;
        if (!c.refusal.isEmpty()) {
            ASSERT_TRUE(outcome.failure) << c.name;
            EXPECT_EQ(outcome.failure->reason, QString::fromLatin1(c.refusal)) << c.name;
        }
    }

    // A long attribute arriving in small blocks, the last of them final and
    // empty, arrives whole.
    const QByteArray value(400'000, 'v');
    const QByteArray longToken = "<t a=\"" + value + "\">x</t>";
    Recorder blocks;
    VeskXmlStreamParser blockParser(blocks);
    // The 400,013 bytes make 401 blocks, the last of them 13 bytes long, which is why the size is
    // capped by what remains.
    for (qsizetype at = 0; at < longToken.size(); at += 1000)
        ASSERT_TRUE(blockParser.feed(longToken.constData() + at, std::min<qsizetype>(1000, longToken.size() - at), false));
    ASSERT_TRUE(blockParser.feed(nullptr, 0, true));
    EXPECT_EQ(blocks.events, "<t a=" + value.toStdString() + ">x</t>");
}

// A cancelled task ends the parse from inside it, at the next element,
// not after the document.
TEST(VeskXmlStreamParser, StopsInsideTheParseWhenTheTaskIsCancelled)
{
    const QByteArray document = "<r>" + QByteArray("<e/>").repeated(1000) + "</r>";
    std::stop_source stop;
    // The parser is never handed the token, so this scope is its link to the stop source and has
    // to stay alive during the parse.
    VeskTaskContext::Scope scope(stop.get_token());
    Recorder recorder;
    recorder.onStart = [&](int element, const VeskXmlAttributes&) {
        // Runs inside the third startElement, which is the second <e/> after <r>.
        if (element == 3)
            stop.request_stop();
    };
    VeskXmlStreamParser parser(recorder);
    const VeskStatus status = parser.parse(document);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().isCancelled());
    // Reading on to the end would have counted 1,001 elements.
    EXPECT_EQ(recorder.elements, 3);
    // Cancelling is no fault of the document, so no parse failure is recorded, and the parser
    // takes no further input afterwards.
    EXPECT_FALSE(parser.failure());
    EXPECT_FALSE(parser.feed("<more/>", 7, true));
}
