/*
 * Finds the first ID3 chunk of a RIFF or FORM file by stepping from chunk header to chunk header,
 * and reduces frames to bytes that can be compared. The walk reads twelve bytes at the start and
 * eight per chunk; a body is loaded only for the ID3 chunk. Read and parse errors are passed on,
 * while a file without such a chunk gives an empty list.
 */
#include "VeskChunkTags.h"

#include "VeskID3v2Tag.h"
#include "VeskMetadataWriterError.h"
#include "VeskPositionedRead.h"

namespace vesk {

namespace {

constexpr qint64 kMaximumChunkBytes = VeskID3v2::kMaximumTagBytes + 20;

// The strings of `bytes` in ID3 text encoding `encoding`, split at their
// terminators; an empty last string (a closing terminator) is dropped.
QStringList decodedStrings(quint8 encoding, const QByteArray& bytes)
{
    QStringList strings;
    // ID3 encodings 1 and 2 are UTF-16, with and without a byte order mark; 0 is Latin-1 and 3 is
    // UTF-8.
    const bool wide = encoding == 1 || encoding == 2;
    qsizetype start = 0;
    auto decode = [&](qsizetype from, qsizetype to) {
        const QByteArray part = bytes.mid(from, to - from);
        if (!wide)
            return encoding == 3 ? QString::fromUtf8(part) : QString::fromLatin1(part);
        // Each string may carry its own mark, which overrides this default. Encoding 1 without a
        // mark is read as little-endian.
        bool bigEndian = encoding == 2;
        qsizetype at = 0;
        if (part.size() >= 2 && uchar(part[0]) == 0xFF && uchar(part[1]) == 0xFE) {
            bigEndian = false;
            at = 2;
        } else if (part.size() >= 2 && uchar(part[0]) == 0xFE && uchar(part[1]) == 0xFF) {
            bigEndian = true;
            at = 2;
        }
        QString text;
        for (; at + 1 < part.size(); at += 2)
            text.append(QChar(bigEndian ? (uchar(part[at]) << 8) | uchar(part[at + 1])
                                        : (uchar(part[at + 1]) << 8) | uchar(part[at])));
        return text;
    };
    const qsizetype step = wide ? 2 : 1;
    // Stepping by whole code units keeps zeros of neighbouring characters apart: the wide bytes 01
    // 00 00 41 hold two zeros in a row but no terminator.
    for (qsizetype at = 0; at + step <= bytes.size(); at += step) {
        if (bytes.at(at) == 0 && (!wide || bytes.at(at + 1) == 0)) {
            // Empty strings in the middle are kept: "a", 0, 0, "b" gives "a", "" and "b".
            strings.append(decode(start, at));
            start = at + step;
        }
    }
    if (start < bytes.size())
        strings.append(decode(start, bytes.size()));
    return strings;
}

} // namespace

QByteArray comparableFramePayload(const VeskID3Frame& frame)
{
    const bool text = frame.id.startsWith('T');
    const bool described = frame.id == "COMM" || frame.id == "USLT";
    if ((!text && !described) || frame.payload.isEmpty())
        return frame.payload;
    const quint8 encoding = quint8(frame.payload.at(0));
    // An unknown encoding or a body too short for its language code cannot be decoded, so the raw
    // bytes are compared.
    if (encoding > 3 || (described && frame.payload.size() < 4))
        return frame.payload;
    // One encoding byte, followed in comments and lyrics by a three-letter language. The language
    // stays in the result, the encoding does not.
    const qsizetype textStart = described ? 4 : 1;
    QByteArray comparable = described ? frame.payload.mid(1, 3) : QByteArray();
    // The zero after each string keeps "ab", "c" distinct from "a", "bc". Payloads 03 "Hi" and 00
    // "Hi" 00 both end up as "Hi" and a zero.
    for (const QString& string : decodedStrings(encoding, frame.payload.mid(textStart)))
        comparable += string.toUtf8() + '\0';
    return comparable;
}

VeskResult<QList<VeskID3Frame>> readChunkID3Frames(int descriptor, qint64 size)
{
    const QString what = QStringLiteral("chunk length");
    auto head = readAt(descriptor, 0, 12, 12, what);
    if (!head)
        return head.error();
    // The container also decides the byte order of the chunk lengths below.
    const bool riff = head->startsWith("RIFF") && head->mid(8, 4) == "WAVE";
    const bool form = head->startsWith("FORM") && (head->mid(8, 4) == "AIFF" || head->mid(8, 4) == "AIFC");
    if (!riff && !form)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("chunk container"));
    qint64 position = 12;
    while (position + 8 <= size) {
        auto header = readAt(descriptor, position, 8, 8, what);
        if (!header)
            return header.error();
        const qint64 length = riff ? littleEndian32At(*header, 4) : bigEndian32At(*header, 4);
        if (length > size - position - 8)
            return VeskMetadataWriterError::malformedFile(what);
        const QByteArray id = header->left(4);
        if (id == "ID3 " || id == "id3 ") {
            auto body = readAt(descriptor, position + 8, length, kMaximumChunkBytes, what);
            if (!body)
                return body.error();
            auto tag = VeskID3v2::parse(*body);
            if (!tag)
                return tag.error();
            return tag->frames;
        }
        // Chunks start at even offsets, so an odd length is followed by a pad byte: length 5 at 12
        // leads to 12 + 8 + 5 + 1 = 26.
        position += 8 + length + (length & 1);
    }
    return QList<VeskID3Frame>();
}

} // namespace vesk
