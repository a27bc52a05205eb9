/*
 * Reads the metadata region of a FLAC file into a list of blocks and turns such a list back into
 * bytes. read walks the descriptor strictly forward, header then body, until a block carries the
 * last-block flag, and the offset it has counted by then is where the audio starts. The flag is
 * not kept in the list: serialize sets it again from the position of each block, so callers may
 * add, drop or reorder blocks behind STREAMINFO. makePictureBlock and isFrontCoverOf write and
 * recognise the same picture layout.
 */
#include "VeskFLACMetadata.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskImageInfo.h"
#include "VeskVorbisComment.h"

#include "core/VeskBoundedHandleReading.h"
#include "core/VeskFileHandleIOError.h"
#include "core/VeskTaskContext.h"

#include <QtEndian>

#include <limits>
#include <optional>

namespace vesk::VeskFLACMetadataIO {

namespace {

// Empty blocks cost only their 4-byte header, so the byte limit alone would let 67,108,864 / 4,
// almost 16.8 million, of them into the list.
constexpr int kMaximumBlocks = 10'000;
// The block header holds the length in three bytes, so a body ends at 2^24 - 1 bytes.
constexpr qint64 kMaximumBlockBytes = 16'777'215;
constexpr qint64 kStreamInfoBytes = 34;

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

// A file that ends inside its metadata counts as damaged, while other read errors keep their own
// meaning for the caller.
VeskError shortReadAsMalformed(const VeskError& error)
{
    return VeskFileHandleIOError::isTruncated(error) ? malformed("truncated metadata") : error;
}

void appendBig32(QByteArray& out, qint64 value)
{
    // A value outside 32 bits is clamped, not wrapped: -1 is written as 0.
    const quint32 clamped = static_cast<quint32>(qBound<qint64>(0, value, std::numeric_limits<quint32>::max()));
    char bytes[4];
    qToBigEndian<quint32>(clamped, bytes);
    out.append(bytes, 4);
}

} // namespace

VeskResult<VeskFLACMetadata> read(int descriptor, qint64 fileSize)
{
    // The marker and one block header take 8 bytes, so nothing shorter can be parsed.
    if (fileSize < 8)
        return malformed("FLAC size");
    auto marker = readExactBytes(descriptor, 4, kMaximumMetadataBytes);
    if (!marker)
        return shortReadAsMalformed(marker.error());
    if (*marker != "fLaC")
        return malformed("FLAC signature");

    VeskFLACMetadata metadata;
    qint64 offset = 4;
    bool last = false;
    while (!last) {
        if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        if (metadata.blocks.size() >= kMaximumBlocks)
            return malformed("too many metadata blocks");
        auto header = readExactBytes(descriptor, 4, 4);
        if (!header)
            return shortReadAsMalformed(header.error());
        // The top bit is the last-block flag and the other seven are the type: 0x84 is a final
        // block of type 4.
        const auto flagAndType = static_cast<quint8>(header->at(0));
        last = flagAndType & 0x80;
        const quint8 type = flagAndType & 0x7F;
        // The casts to quint8 come before the shifts because char may be signed and a byte such as
        // 0xFF would otherwise spread its sign over the sum. Bytes 00 01 02 give 258.
        const qint64 length = (static_cast<quint8>(header->at(1)) << 16) | (static_cast<quint8>(header->at(2)) << 8)
            | static_cast<quint8>(header->at(3));
        if (type == 127)
            return malformed("reserved FLAC metadata block type");
        if (metadata.blocks.isEmpty() && (type != kStreamInfo || length != kStreamInfoBytes))
            return malformed("STREAMINFO");
        if (!metadata.blocks.isEmpty() && type == kStreamInfo)
            return malformed("multiple STREAMINFO blocks");
        // With STREAMINFO as the only block, end is 4 + 4 + 34 = 42, which then becomes
        // audioStart.
        const qint64 end = offset + 4 + length;
        if (end > kMaximumMetadataBytes || end > fileSize)
            return malformed("metadata length");
        auto body = readExactBytes(descriptor, length, kMaximumMetadataBytes);
        if (!body)
            return shortReadAsMalformed(body.error());
        metadata.blocks.append(VeskFLACBlock{type, *body});
        offset = end;
    }
    metadata.audioStart = offset;
    qsizetype comments = 0;
    for (const VeskFLACBlock& block : metadata.blocks)
        comments += block.type == kVorbisComment ? 1 : 0;
    if (comments > 1)
        return malformed("multiple Vorbis comment blocks");
    // A comment block is copied into every rewritten file, also by a write
    // that does not change it, so it must hold exactly what its header says:
    // one whose header understates its length would, once moved, leave its
    // tail where readers expect the next block or the audio.
    for (const VeskFLACBlock& block : metadata.blocks)
        if (block.type == kVorbisComment)
            if (auto comment = VeskVorbisComments::parse(block.data); !comment)
                return comment.error();
    return metadata;
}

VeskResult<QByteArray> serialize(const QList<VeskFLACBlock>& blocks)
{
    if (blocks.isEmpty() || blocks.first().type != kStreamInfo)
        return malformed("STREAMINFO");
    QByteArray out("fLaC");
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const VeskFLACBlock& block = blocks.at(index);
        // A longer body would lose its upper bits in the three length bytes below, and readers
        // would look for the next block inside it.
        if (block.data.size() > kMaximumBlockBytes)
            return malformed("metadata block too large");
        if (out.size() + 4 + block.data.size() > kMaximumMetadataBytes)
            return malformed("metadata exceeds the safe limit");
        const bool isLast = index == blocks.size() - 1;
        // The flag can be or-ed in because block types stay below 0x80.
        out.append(static_cast<char>(block.type | (isLast ? 0x80 : 0)));
        const auto length = static_cast<quint32>(block.data.size());
        out.append(static_cast<char>((length >> 16) & 0xFF));
        out.append(static_cast<char>((length >> 8) & 0xFF));
        out.append(static_cast<char>(length & 0xFF));
        out += block.data;
    }
    return out;
}

QByteArray makePictureBlock(const QByteArray& image)
{
    const VeskImageInfo info = VeskImageInfo::describe(image);
    const QByteArray mime = info.mimeType.toUtf8();
    QByteArray out;
    // Picture type 3 is the front cover, the value isFrontCoverOf looks for.
    appendBig32(out, 3);
    appendBig32(out, mime.size());
    out += mime;
    // A description length of 0, so the width follows at once.
    appendBig32(out, 0);
    appendBig32(out, info.width);
    appendBig32(out, info.height);
    appendBig32(out, info.bitsPerPixel);
    appendBig32(out, 0);
    appendBig32(out, image.size());
    out += image;
    return out;
}

bool isFrontCoverOf(const QByteArray& body, const QByteArray& image)
{
    // Type, MIME type, description (each text after its length), width,
    // height, depth, colours, then the image after its length.
    auto big32 = [&body](qint64 at) -> std::optional<qint64> {
        // A length field that leads past the end of the body makes the next read come back absent,
        // so a damaged block is simply no match.
        if (at < 0 || at + 4 > body.size())
            return std::nullopt;
        return qFromBigEndian<quint32>(body.constData() + at);
    };
    const auto type = big32(0);
    const auto mime = big32(4);
    // An absent type also compares unequal to 3, so this covers a body shorter than four bytes.
    if (type != 3 || !mime)
        return false;
    const auto description = big32(8 + *mime);
    if (!description)
        return false;
    // The 16 bytes are width, height, depth and colours. With the 9-byte "image/png" and no
    // description, the image length is at 8 + 9 + 4 + 0 + 16 = 37 and the image at 41.
    const qint64 lengthAt = 8 + *mime + 4 + *description + 16;
    const auto length = big32(lengthAt);
    // The order matters: an absent length fails the first test before it is dereferenced, and
    // sliced runs only once the image is known to fill the body exactly to its end.
    return length == image.size() && lengthAt + 4 + *length == body.size()
        && QByteArrayView(body).sliced(lengthAt + 4) == QByteArrayView(image);
}

} // namespace vesk::VeskFLACMetadataIO
