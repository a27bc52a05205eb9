/*
 * Turns the bytes of an ID3v2.3 or v2.4 tag into a list of frames, and builds v2.4 frames and tags
 * from such a list. Reading checks the tag header, steps over an extended header, then walks the
 * frames up to the end the header announces; whatever it cannot represent ends the parse with an
 * error instead of being skipped. Writing goes the other way: the make functions lay out frame
 * bodies, and serializeTag joins them behind one header. The functions share no state, and the
 * byte helpers leave bounds checks to their callers.
 */
#include "VeskID3v2Tag.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskImageInfo.h"

#include <QtEndian>

namespace vesk::VeskID3v2 {

namespace {

constexpr qsizetype kHeaderBytes = 10;
// Four bytes of seven usable bits each, so 28 bits: the largest size a sync-safe field can state.
constexpr quint32 kMaximumSyncSafe = 0x0FFF'FFFF;

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

VeskError unsupported(const QString& detail)
{
    return VeskMetadataWriterError::unsupportedID3Feature(detail);
}

quint8 byteAt(const QByteArray& bytes, qsizetype index)
{
    return static_cast<quint8>(bytes.at(index));
}

// Needs four readable bytes from `start`. A set top bit means that the field is not a sync-safe
// number.
bool isSyncSafe(const QByteArray& bytes, qsizetype start)
{
    for (qsizetype index = start; index < start + 4; ++index)
        if (byteAt(bytes, index) & 0x80)
            return false;
    return true;
}

// An empty range counts as zero, so a tag whose last frame ends exactly at its end passes the
// padding check.
bool allZero(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    for (qsizetype index = from; index < to; ++index)
        if (bytes.at(index) != 0)
            return false;
    return true;
}

bool isFrameIdentifier(const QByteArray& bytes, qsizetype start)
{
    for (qsizetype index = start; index < start + 4; ++index) {
        const char c = bytes.at(index);
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether a frame's two flag bytes at `at` change nothing about how its body
// reads. ID3v2.3's status flags (the first byte's tag alter preservation,
// file alter preservation and read only) only say how other programs should
// treat the frame, so the frame is kept (written without them); its format
// flags (compression, encryption, grouping identity) and reserved bits, and
// any ID3v2.4 flag, are refused.
bool hasOnlyStatusFlags(const QByteArray& bytes, qsizetype at, int version)
{
    const quint8 status = byteAt(bytes, at);
    const quint8 format = byteAt(bytes, at + 1);
    // The mask lets the top three bits through: a status byte of 0xE0 passes, 0x10 does not.
    if (version == 3)
        return (status & 0x1F) == 0 && format == 0;
    return status == 0 && format == 0;
}

// A big-endian number that uses all 32 bits, as v2.3 frame sizes do: 00 00 01 00 is 256 here, but
// 128 when read as sync-safe.
quint32 plainValue(const QByteArray& bytes, qsizetype start)
{
    return qFromBigEndian<quint32>(bytes.constData() + start);
}

VeskID3Frame describedTextFrame(const char* id, const QString& text)
{
    // The literal is split because "\x03e" would be read as one hex escape. Its four bytes are the
    // UTF-8 encoding mark and the language; the zero appended next ends the empty description.
    QByteArray body("\x03" "eng", 4);
    body.append('\0');
    body.append(text.toUtf8());
    return VeskID3Frame{QByteArray(id), body};
}

// Where the frames begin after an extended header, or the refusal.
VeskResult<qsizetype> framesStart(const QByteArray& bytes, int version, qsizetype tagEnd)
{
    // The ten header bytes and the four size bytes read below must lie inside the tag.
    if (tagEnd < 14)
        return malformed("ID3 extended header");
    qint64 start = 0;
    if (version == 4) {
        if (!isSyncSafe(bytes, 10))
            return malformed("ID3v2.4 extended-header sync-safe size");
        const quint32 size = syncSafeValue(bytes.mid(10, 4));
        if (size < 4)
            return malformed("ID3v2.4 extended header");
        // The v2.4 size counts its own four bytes and the v2.3 size does not, so a size of 10
        // gives a start of 20 in v2.4 and 24 in v2.3. The sum is 64-bit, so a huge v2.3 size fails
        // the length check instead of wrapping.
        start = 10 + static_cast<qint64>(size);
    } else {
        start = 14 + static_cast<qint64>(plainValue(bytes, 10));
    }
    if (start > tagEnd)
        return malformed("ID3 extended header length");
    return static_cast<qsizetype>(start);
}

} // namespace

// Writes seven bits per byte, highest first: 300 becomes 00 00 02 2C, as 2 * 128 + 44. Bits above
// the 28th are dropped, so the value must not exceed kMaximumSyncSafe.
QByteArray syncSafeBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>((value >> 21) & 0x7F);
    bytes[1] = static_cast<char>((value >> 14) & 0x7F);
    bytes[2] = static_cast<char>((value >> 7) & 0x7F);
    bytes[3] = static_cast<char>(value & 0x7F);
    return bytes;
}

// Ignores top bits instead of refusing them, which is why parse calls isSyncSafe before it.
quint32 syncSafeValue(const QByteArray& bytes)
{
    quint32 value = 0;
    for (const char byte : bytes)
        value = value * 128 + (static_cast<quint8>(byte) & 0x7F);
    return value;
}

VeskResult<VeskID3v2Tag> parse(const QByteArray& bytes)
{
    VeskID3v2Tag tag;
    if (bytes.size() < kHeaderBytes || !bytes.startsWith("ID3"))
        return tag;
    const int version = byteAt(bytes, 3);
    if (version != 3 && version != 4)
        return unsupported(QStringLiteral("ID3v2.%1").arg(version));
    tag.majorVersion = version;
    const quint8 flags = byteAt(bytes, 5);
    // Bit 0x10 announces a footer in v2.4 but is reserved in v2.3, so the masks differ by that
    // bit.
    if (flags & (version == 3 ? 0x1F : 0x0F))
        return malformed("ID3 reserved header flags");
    if (flags & 0x80)
        return unsupported(QStringLiteral("tag-level unsynchronization"));
    if (flags & 0x20)
        return unsupported(QStringLiteral("the experimental tag flag"));
    if (!isSyncSafe(bytes, 6))
        return malformed("ID3 sync-safe tag size");
    // The stored size leaves out the ten header bytes: a stored 20 puts the end at 30.
    const qint64 tagEnd = kHeaderBytes + static_cast<qint64>(syncSafeValue(bytes.mid(6, 4)));
    // From here on every index below tagEnd is readable, which the unchecked byte helpers rely on.
    if (bytes.size() < tagEnd)
        return malformed("ID3 tag length");

    tag.audioStart = tagEnd;
    if (version == 4 && (flags & 0x10)) {
        if (bytes.size() < tagEnd + 10)
            return malformed("ID3 footer length");
        // The footer has to repeat the header's version, flags and size behind "3DI". Frames still
        // end at tagEnd; only the audio start moves past the footer.
        const QByteArray footer = bytes.mid(tagEnd, 10);
        if (!footer.startsWith("3DI") || footer.mid(3, 3) != bytes.mid(3, 3) || footer.mid(6, 4) != bytes.mid(6, 4))
            return malformed("ID3 footer");
        tag.audioStart = tagEnd + 10;
    }

    qsizetype position = kHeaderBytes;
    if (flags & 0x40) {
        auto start = framesStart(bytes, version, tagEnd);
        if (!start)
            return start.error();
        position = *start;
    }

    // Runs while a whole frame header fits. Each pass moves on by at least ten bytes, even for an
    // empty body, so the walk ends.
    while (tagEnd - position >= kHeaderBytes) {
        // Four zero bytes in place of an identifier begin the padding, which must then be zero up
        // to the end of the tag.
        if (allZero(bytes, position, position + 4)) {
            if (!allZero(bytes, position, tagEnd))
                return malformed("ID3 padding");
            return tag;
        }
        if (!isFrameIdentifier(bytes, position))
            return malformed("ID3 frame identifier");
        qint64 size = 0;
        if (version == 4) {
            if (!isSyncSafe(bytes, position + 4))
                return malformed("ID3v2.4 frame sync-safe size");
            size = syncSafeValue(bytes.mid(position + 4, 4));
        } else {
            size = plainValue(bytes, position + 4);
        }
        if (!hasOnlyStatusFlags(bytes, position + 8, version))
            return unsupported(QStringLiteral("compressed, encrypted, grouped, or unsynchronized frames"));
        const qint64 bodyStart = position + kHeaderBytes;
        if (bodyStart + size > tagEnd)
            return malformed("ID3 frame length");
        tag.frames.append(VeskID3Frame{bytes.mid(position, 4), bytes.mid(bodyStart, static_cast<qsizetype>(size))});
        position = static_cast<qsizetype>(bodyStart + size);
    }
    // Fewer than ten bytes are left, too few for a frame, so they can only be padding.
    if (!allZero(bytes, position, tagEnd))
        return malformed("ID3 padding");
    return tag;
}

QByteArray serializeFrame(const VeskID3Frame& frame)
{
    // The two flag bytes are written as zero, so v2.3 status flags accepted by parse are not
    // carried over.
    QByteArray bytes = frame.id.left(4);
    bytes += syncSafeBytes(static_cast<quint32>(frame.payload.size()));
    bytes.append(2, '\0');
    bytes += frame.payload;
    return bytes;
}

VeskResult<QByteArray> serializeTag(const QList<VeskID3Frame>& frames)
{
    QByteArray area;
    for (const VeskID3Frame& frame : frames) {
        if (frame.id == "APIC" && frame.payload.size() > kMaximumPictureFrameBytes)
            return malformed("picture too large");
        // Checked before appending, so the area never grows past the limit and its size fits the
        // sync-safe field below.
        if (area.size() + kHeaderBytes + frame.payload.size() > kMaximumTagBytes)
            return malformed("ID3 tag exceeds the safe size limit");
        area += serializeFrame(frame);
    }
    static_assert(kMaximumTagBytes <= kMaximumSyncSafe);
    // The explicit length keeps the two zero bytes, revision and flags, which would otherwise end
    // the string.
    QByteArray tag("ID3\x04\x00\x00", 6);
    tag += syncSafeBytes(static_cast<quint32>(area.size()));
    tag += area;
    return tag;
}

std::optional<VeskID3Frame> makeTextFrame(const QByteArray& id, const std::optional<QString>& value)
{
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    // The text has no terminator; the frame size ends it.
    return VeskID3Frame{id, QByteArray(1, '\x03') + value->toUtf8()};
}

VeskID3Frame makeCommentFrame(const QString& text)
{
    return describedTextFrame("COMM", text);
}

VeskID3Frame makeLyricsFrame(const QString& text)
{
    return describedTextFrame("USLT", text);
}

VeskID3Frame makeUserTextFrame(const QString& description, const QString& text)
{
    return {"TXXX", QByteArray(1, '\x03') + description.toUtf8() + '\0' + text.toUtf8()};
}

VeskID3Frame makePictureFrame(const QByteArray& image)
{
    // The two 0x03 bytes differ in meaning: this one marks UTF-8, the one after the MIME type
    // marks a front cover. For a PNG, 13 bytes precede the image: 1 + 9 + 1 + 1 + 1.
    QByteArray body(1, '\x03');
    body += VeskImageInfo::sniffMimeType(image).toLatin1();
    body.append('\0');
    body.append('\x03');
    body.append('\0');
    body += image;
    return VeskID3Frame{QByteArray("APIC"), body};
}

bool isFrontCoverOf(const QByteArray& payload, const QByteArray& image)
{
    // Encoding, MIME type and its terminator, picture type, description.
    if (payload.size() < 4)
        return false;
    const quint8 encoding = byteAt(payload, 0);
    const qsizetype mimeEnd = payload.indexOf('\0', 1);
    if (encoding > 3 || mimeEnd < 0 || mimeEnd + 1 >= payload.size() || byteAt(payload, mimeEnd + 1) != 0x03)
        return false;
    const qsizetype description = mimeEnd + 2;
    qsizetype imageStart = -1;
    // Encodings 0 and 3 end the description with one zero byte, the UTF-16 encodings 1 and 2 with
    // two.
    if (encoding == 0 || encoding == 3) {
        const qsizetype end = payload.indexOf('\0', description);
        imageStart = end < 0 ? -1 : end + 1;
    } else {
        // Steps by whole UTF-16 units, so zeros of two neighbouring characters are not taken for
        // the terminator: 41 00 00 01 holds none.
        for (qsizetype at = description; at + 1 < payload.size(); at += 2) {
            if (payload.at(at) == 0 && payload.at(at + 1) == 0) {
                imageStart = at + 2;
                break;
            }
        }
    }
    // The start is at most the payload's size, so slicing stays in range; the views compare
    // without copying the picture.
    return imageStart >= 0 && QByteArrayView(payload).sliced(imageStart) == QByteArrayView(image);
}

bool hasEmptyDescription(const QByteArray& payload)
{
    // One encoding byte and three language bytes come first, so the description starts at index 4.
    // A body too short to reach it counts as undescribed.
    if (payload.size() < 5)
        return true;
    const quint8 encoding = byteAt(payload, 0);
    if (encoding == 0 || encoding == 3)
        return payload.at(4) == 0;
    // UTF-16: an optional byte-order mark, then the two-byte terminator.
    qsizetype position = 4;
    if (encoding == 1 && payload.size() >= 6
        && ((byteAt(payload, 4) == 0xFF && byteAt(payload, 5) == 0xFE)
            || (byteAt(payload, 4) == 0xFE && byteAt(payload, 5) == 0xFF)))
        position = 6;
    // With a byte-order mark, 01 "eng" FF FE 00 00 is empty: the terminator is looked for at 6 and
    // needs all eight bytes.
    return payload.size() >= position + 2 && payload.at(position) == 0 && payload.at(position + 1) == 0;
}

} // namespace vesk::VeskID3v2
