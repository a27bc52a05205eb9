/*
 * Checks VeskID3v2 on tags held in memory: which ones parse refuses and with what message, what it
 * reads from the ones it accepts, and which bytes serializeTag writes. The helpers frame and tag
 * build well-formed input, which the tests then damage at a chosen byte or combine with odd flags.
 * Refusals fall into two groups, worded by malformed and unsupported: broken structure, and valid
 * features that a rewrite could not carry over.
 */
#include "core/VeskMetadataWriterError.h"
#include "tags/VeskID3v2Tag.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Version 4 stores the frame size sync-safe, seven bits to a byte, and version 3 as a plain
// big-endian number. The two agree up to 127, so short frames do not show a mix-up.
QByteArray frame(const char* id, const QByteArray& body, int version = 4, QByteArray flags = QByteArray(2, '\0'))
{
    QByteArray bytes(id, 4);
    if (version == 4) {
        bytes += VeskID3v2::syncSafeBytes(static_cast<quint32>(body.size()));
    } else {
        bytes += test::bigEndian32(static_cast<quint32>(body.size()));
    }
    return bytes + flags + body;
}

// The tag size is sync-safe whatever the version, and counts the body without this ten-byte
// header.
QByteArray tag(int version, quint8 flags, const QByteArray& body)
{
    QByteArray bytes("ID3");
    bytes += char(version);
    bytes += char(0);
    bytes += char(flags);
    bytes += VeskID3v2::syncSafeBytes(static_cast<quint32>(body.size()));
    return bytes + body;
}

// An accepted tag gives an empty string, so it fails the comparison with an expected message.
QString refusal(const QByteArray& bytes)
{
    auto parsed = VeskID3v2::parse(bytes);
    return parsed ? QString() : parsed.error().message;
}

QString malformed(const char* detail)
{
    return QStringLiteral("Malformed audio container: %1.").arg(QLatin1String(detail));
}

QString unsupported(const char* detail)
{
    return QStringLiteral("This ID3 tag uses %1, which Vesk will not rewrite because doing so could lose metadata.")
        .arg(QLatin1String(detail));
}

} // namespace

TEST(VeskID3v2Tag, refusesTagsThatCannotBeRewrittenFaithfully)
{
    const QByteArray title = frame("TIT2", "\x03Song");
    QByteArray badSize = tag(4, 0, title);
    // The high bit of a sync-safe byte must be clear; offset 9 is the last byte of the tag size.
    badSize[9] = char(0x80);
    QByteArray footer = tag(4, 0x10, title);
    // A footer repeats the header with the identifier reversed: version, flags and the same four
    // size bytes. Raising the last byte by one below makes the two sizes disagree.
    footer += QByteArray("3DI\x04\x00\x10", 6) + footer.mid(6, 4);
    QByteArray badFooter = footer;
    badFooter[badFooter.size() - 1] = char(badFooter.at(badFooter.size() - 1) + 1);
    QByteArray oddFrameSize = tag(4, 0, title);
    // Ten bytes of tag header, then four of identifier: the frame size takes offsets 14 to 17, and
    // this is its last byte.
    oddFrameSize[10 + 7] = char(0x81);

    // The less obvious cases: flag 0x10 promises a footer that is not there, an extended header of
    // size 3 is smaller than its own size field, and one of 256 bytes reaches past the tag.
    // Padding must be zero up to the end, even where only three bytes remain, too few for a frame
    // header.
    const std::pair<QByteArray, QString> cases[] = {
        {tag(2, 0, {}), unsupported("ID3v2.2")},
        {tag(3, 0x10, title), malformed("ID3 reserved header flags")},
        {tag(4, 0x01, title), malformed("ID3 reserved header flags")},
        {tag(4, 0x80, title), unsupported("tag-level unsynchronization")},
        {tag(4, 0x20, title), unsupported("the experimental tag flag")},
        {badSize, malformed("ID3 sync-safe tag size")},
        {tag(4, 0, title).chopped(1), malformed("ID3 tag length")},
        {tag(4, 0x10, title), malformed("ID3 footer length")},
        {badFooter, malformed("ID3 footer")},
        {tag(4, 0x40, QByteArray(3, '\0')), malformed("ID3 extended header")},
        {tag(4, 0x40, QByteArray("\x00\x00\x00\x81", 4) + title), malformed("ID3v2.4 extended-header sync-safe size")},
        {tag(4, 0x40, QByteArray("\x00\x00\x00\x03", 4) + title), malformed("ID3v2.4 extended header")},
        {tag(3, 0x40, QByteArray("\x00\x00\x01\x00", 4) + title), malformed("ID3 extended header length")},
        {tag(4, 0, title + QByteArray(20, '\0') + "x"), malformed("ID3 padding")},
        {tag(4, 0, title + QByteArray("\0\0x", 3)), malformed("ID3 padding")},
        {tag(4, 0, frame("TiT2", "\x03x")), malformed("ID3 frame identifier")},
        {oddFrameSize, malformed("ID3v2.4 frame sync-safe size")},
        {tag(4, 0, frame("TIT2", "\x03x", 4, QByteArray("\x40\x00", 2))),
            unsupported("compressed, encrypted, grouped, or unsynchronized frames")},
        {tag(3, 0, frame("TIT2", "\x03x", 3, QByteArray("\x00\x01", 2))),
            unsupported("compressed, encrypted, grouped, or unsynchronized frames")},
        {tag(4, 0, title.chopped(1)), malformed("ID3 frame length")},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(refusal(bytes), message) << bytes.toHex().toStdString();
}

TEST(VeskID3v2Tag, readsFramesPaddingFooterAndExtendedHeaders)
{
    const QByteArray year = frame("TYER", QByteArray("\x00" "1999", 5), 3);
    const QByteArray user = frame("TXXX", QByteArray("\x00key\x00value", 10), 3);
    // The version 3 extended header gives its size without the four size bytes, so 6 means ten
    // bytes in all. The audio then starts at 10 + 10 + 15 + 20 + 30 = 85.
    auto v3 = VeskID3v2::parse(tag(3, 0x40, QByteArray("\x00\x00\x00\x06", 4) + QByteArray(6, '\x01') + year + user
                                                + QByteArray(30, '\0'))
        + "audio");
    ASSERT_TRUE(v3) << v3.error().message.toStdString();
    ASSERT_EQ(v3->frames.size(), 2);
    EXPECT_EQ(v3->frames[0], (VeskID3Frame{"TYER", QByteArray("\x00" "1999", 5)}));
    EXPECT_EQ(v3->frames[1].id, "TXXX");
    EXPECT_EQ(v3->audioStart, 10 + 10 + year.size() + user.size() + 30);

    QByteArray withFooter = tag(4, 0x10, frame("TIT2", "\x03x"));
    withFooter += QByteArray("3DI\x04\x00\x10", 6) + withFooter.mid(6, 4);
    auto v4 = VeskID3v2::parse(withFooter);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->audioStart, withFooter.size());

    // Without an ID3 identifier the result is an empty tag ending at offset 0, not an error.
    auto none = VeskID3v2::parse(QByteArray("\xFF\xFB\x90\x00\x00", 5));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->frames.isEmpty());
    EXPECT_EQ(none->audioStart, 0);
}

TEST(VeskID3v2Tag, writesVersionFourWithoutPaddingAndSyncSafeSizes)
{
    auto empty = VeskID3v2::serializeTag({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10));

    const VeskID3Frame big{"TXXX", QByteArray(200, 'a')};
    auto written = VeskID3v2::serializeTag({big});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->mid(6, 4), VeskID3v2::syncSafeBytes(210));
    // The frame size follows the tag header and the identifier, at offset 14. 200 is 1 * 128 + 72,
    // so sync-safe it reads 01 48, where a plain number would read 00 C8.
    EXPECT_EQ(written->mid(14, 4), QByteArray("\x00\x00\x01\x48", 4));
    auto reread = VeskID3v2::parse(*written);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->frames, QList<VeskID3Frame>{big});

    // A tag so large that no reader here would take it back is never written.
    auto tooLarge = VeskID3v2::serializeTag({VeskID3Frame{"TXXX", QByteArray(VeskID3v2::kMaximumTagBytes, 'a')}});
    ASSERT_FALSE(tooLarge);
    EXPECT_TRUE(VeskMetadataWriterError::is(tooLarge.error(), VeskMetadataWriterError::Kind::malformedFile));
}

TEST(VeskID3v2Tag, describedCommentsAreRecognised)
{
    // The description starts after the encoding byte and three language bytes. Encodings 0 and 3
    // end it with one zero byte, 1 and 2 (UTF-16) with two, and encoding 1 puts a byte order mark
    // in front, which does not count as text: FF FE 00 00 is still empty.
    const std::pair<QByteArray, bool> cases[] = {
        {QByteArray("\x03" "eng\x00text", 9), true},
        {QByteArray("\x00" "eng" "iTunSMPB\x00 00000000", 21), false},
        {QByteArray("\x01" "eng\xFF\xFE\x00\x00t\x00", 11), true},
        {QByteArray("\x01" "eng\xFF\xFEi\x00\x00\x00", 11), false},
        {QByteArray("\x02" "eng\x00\x00", 6), true},
    };
    for (const auto& [payload, empty] : cases)
        EXPECT_EQ(VeskID3v2::hasEmptyDescription(payload), empty) << payload.toHex().toStdString();
}

// ID3v2.3 keeps a frame's status (tag alter preservation, file alter
// preservation, read only) in its first flag byte and how its body is coded
// (compression, encryption, grouping) in its second: status alone changes
// nothing about the body, and the frame is kept.
TEST(VeskID3v2Tag, versionThreeStatusFlagsKeepTheFrame)
{
    const QByteArray body("\x00x", 2);
    const std::pair<QByteArray, bool> cases[] = {
        {QByteArray("\x80\x00", 2), true},
        {QByteArray("\x40\x00", 2), true},
        {QByteArray("\xE0\x00", 2), true},
        {QByteArray("\x10\x00", 2), false}, // reserved
        {QByteArray("\x00\x80", 2), false}, // compressed
        {QByteArray("\x00\x40", 2), false}, // encrypted
        {QByteArray("\x20\x20", 2), false}, // grouped
    };
    for (const auto& [flags, kept] : cases) {
        auto parsed = VeskID3v2::parse(tag(3, 0, frame("TIT2", body, 3, flags)));
        ASSERT_EQ(parsed.ok(), kept) << flags.toHex().toStdString();
        if (kept) {
            EXPECT_EQ(parsed->frames, (QList<VeskID3Frame>{{"TIT2", body}})) << flags.toHex().toStdString();
        } else {
            EXPECT_EQ(parsed.error().message, unsupported("compressed, encrypted, grouped, or unsynchronized frames"));
        }
    }
    // Unsynchronisation is a flag of the tag's header in both versions.
    EXPECT_EQ(refusal(tag(3, 0x80, frame("TIT2", body, 3))), unsupported("tag-level unsynchronization"));
}
