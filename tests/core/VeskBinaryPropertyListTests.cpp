/*
 * Checks a binary property list writer and reader against each other, against Python's plistlib,
 * and against byte sequences built by hand. One sample value, made to need several encodings, goes
 * through the writer and back, then through a Python process that rewrites it. The hand-made lists
 * carry one defect each, which a correct writer would not produce, so they reach the reader's
 * refusals directly. The last test covers nesting depth and objects that are referenced
 * repeatedly.
 */
#include "core/VeskBinaryPropertyListReader.h"
#include "core/VeskBinaryPropertyListWriter.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The 300 distinct strings mean more than 256 objects, so one-byte object references cannot name
// them all. The integers need different widths, and the state text holds characters outside ASCII,
// which the format stores differently from plain ASCII.
QVariantMap sample()
{
    QVariantMap nested;
    nested.insert(QStringLiteral("flag"), true);
    nested.insert(QStringLiteral("gain"), -6.5);
    QVariantMap root;
    root.insert(QStringLiteral("pluginURI"), QStringLiteral("urn:example:delay"));
    root.insert(QStringLiteral("state"), QString::fromUtf8("@prefix x: <urn:x#> .\nx:a x:b \"Ünïcode ♪\" ."));
    // The length is passed because the data starts with a zero byte, at which a plain C string
    // would end.
    root.insert(QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3));
    root.insert(QStringLiteral("numbers"),
        QVariantList {QVariant(qint64(0)), QVariant(qint64(300)), QVariant(qint64(-1)), QVariant(qint64(1) << 40)});
    root.insert(QStringLiteral("nested"), nested);
    QVariantList many;
    for (int i = 0; i < 300; ++i)
        many.append(QString::number(i));
    root.insert(QStringLiteral("many"), many);
    return root;
}

// The file is closed, and so flushed, when it goes out of scope, before the caller uses the path.
// The path is returned even if opening failed; reading it then fails in the caller.
QString writeTemporary(const QByteArray& bytes)
{
    const QString path = makeScratchFolder(QStringLiteral("plist")) + QStringLiteral("/value.plist");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A hand-made list: header, objects, one-byte offsets, trailer.
QByteArray assemble(const QByteArray& objects, const QList<int>& offsets, int root, int referenceSize = 1)
{
    QByteArray out("bplist00");
    out.append(objects);
    // The header takes 8 bytes, so the first object lies at offset 8 and the table starts at 8
    // plus the object bytes. Offsets are stored in one byte each and must stay below 256.
    const int table = int(out.size());
    for (const int offset : offsets)
        out.append(char(offset));
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(referenceSize));
    // Appends eight bytes, highest first: 9 becomes seven zero bytes and then 0x09. With the eight
    // bytes before them, the three numbers complete the 32-byte trailer.
    auto be64 = [&](quint64 v) {
        for (int s = 56; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xFF));
    };
    be64(quint64(offsets.size()));
    be64(quint64(root));
    be64(quint64(table));
    return out;
}

} // namespace

TEST(VeskBinaryPropertyList, readsBackWhatItWrites)
{
    const auto bytes = VeskBinaryPropertyListWriter::write(sample());
    ASSERT_TRUE(bytes.ok());
    const auto value = VeskBinaryPropertyListReader::read(*bytes);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->toMap(), sample());
}

// A mistake made alike in our writer and reader would cancel out in a round trip. Here Python
// checks our bytes value by value and writes the list again with its own encoder, and our reader
// must get the same sample from that.
TEST(VeskBinaryPropertyList, anIndependentReaderAndWriterAgreeWithOurs)
{
    const auto bytes = VeskBinaryPropertyListWriter::write(sample());
    ASSERT_TRUE(bytes.ok());
    const QString ours = writeTemporary(*bytes);
    const QString theirs = ours + QStringLiteral(".python");
    const QString script = QStringLiteral(
        "import plistlib, sys\n"
        "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert p['pluginURI'] == 'urn:example:delay'\n"
        "assert p['state'].endswith('\\u00dcn\\u00efcode \\u266a\" .')\n"
        "assert p['blob'] == b'\\x00\\x01\\xff'\n"
        "assert p['numbers'] == [0, 300, -1, 1 << 40]\n"
        "assert p['nested'] == {'flag': True, 'gain': -6.5}\n"
        "assert p['many'] == [str(i) for i in range(300)]\n"
        "open(sys.argv[2], 'wb').write(plistlib.dumps(p, fmt=plistlib.FMT_BINARY))\n");
    // A failed Python assertion ends the process with a nonzero status, so this one comparison
    // covers every assert in the script.
    ASSERT_EQ(runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, ours, theirs}), 0);
    const auto value = VeskBinaryPropertyListReader::read(readWholeFile(theirs));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->toMap(), sample());
}

TEST(VeskBinaryPropertyList, refusesDamagedOrUnboundedInput)
{
    const QByteArray good = *VeskBinaryPropertyListWriter::write(sample());
    VeskBinaryPropertyListReader::Limits small;
    small.maximumBytes = good.size() - 1;
    EXPECT_FALSE(VeskBinaryPropertyListReader::read(good, small).ok()) << "over the size limit";
    // 39 bytes is one short of the 8-byte header plus the 32-byte trailer. The longer cuts still
    // have 32 bytes at their end, but those are no longer the real trailer.
    for (qsizetype cut : {qsizetype(0), qsizetype(8), qsizetype(39), good.size() / 2, good.size() - 1})
        EXPECT_FALSE(VeskBinaryPropertyListReader::read(good.left(cut)).ok()) << "cut at " << cut;

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // An array (marker 0xA1) holding itself, and two arrays holding each other.
    const Case cases[] = {
        {"self cycle", assemble(QByteArray("\xA1\x00", 2), {8}, 0)},
        {"mutual cycle", assemble(QByteArray("\xA1\x01\xA1\x00", 4), {8, 10}, 0)},
        {"root out of range", assemble(QByteArray("\x09", 1), {8}, 1)},
        {"offset into the table", assemble(QByteArray("\x09", 1), {9}, 0)},
        {"reference out of range", assemble(QByteArray("\xA1\x05", 2), {8}, 0)},
        {"string longer than the file", assemble(QByteArray("\x5F\x10\xFF", 3), {8}, 0)},
        {"non-string key", assemble(QByteArray("\xD1\x01\x01\x09", 4), {8, 11}, 0)},
        {"date", assemble(QByteArray("\x33\0\0\0\0\0\0\0\0", 9), {8}, 0)},
        {"reference size zero", assemble(QByteArray("\x09", 1), {8}, 0, 0)},
    };
    // Each case breaks one rule. For "offset into the table", the single object occupies byte 8
    // and the table starts at 9, so offset 9 points at the table itself. For "non-string key",
    // both key and value refer to object 1, a boolean at offset 11.
    for (const Case& c : cases)
        EXPECT_FALSE(VeskBinaryPropertyListReader::read(c.bytes).ok()) << c.name;
    // Without this control, a mistake in assemble would make every case above pass for the wrong
    // reason.
    EXPECT_TRUE(VeskBinaryPropertyListReader::read(assemble(QByteArray("\x09", 1), {8}, 0)).ok())
        << "the hand-made form itself is valid";
}

TEST(VeskBinaryPropertyList, boundsDepthAndSharedWork)
{
    // Each array holds the next one twice: 40 levels of sharing name 2^40
    // visits in a few hundred bytes; the visit bound ends it.
    QByteArray objects;
    QList<int> offsets;
    // Object i lies at 8 + 3 * i and names object i + 1 twice; object 40, at offset 128, is the
    // boolean that ends the chain.
    for (int i = 0; i < 40; ++i) {
        offsets.append(8 + int(objects.size()));
        objects.append(char(0xA2));
        objects.append(char(i + 1));
        objects.append(char(i + 1));
    }
    offsets.append(8 + int(objects.size()));
    objects.append(char(0x09));
    VeskBinaryPropertyListReader::Limits limits;
    // 64 is more than the 40 levels built here, so the depth limit cannot be what refuses the
    // list.
    limits.maximumDepth = 64;
    EXPECT_FALSE(VeskBinaryPropertyListReader::read(assemble(objects, offsets, 0), limits).ok());

    QVariant deep = true;
    for (int i = 0; i < 40; ++i)
        deep = QVariantList {deep};
    const QByteArray bytes = *VeskBinaryPropertyListWriter::write(deep);
    // The same bytes are read under two limits: 32 is below the 40 nested lists and refuses, while
    // 40 accepts, so the boolean inside the innermost list does not count as a further level.
    limits.maximumDepth = 32;
    EXPECT_FALSE(VeskBinaryPropertyListReader::read(bytes, limits).ok());
    limits.maximumDepth = 40;
    EXPECT_TRUE(VeskBinaryPropertyListReader::read(bytes, limits).ok());
}
