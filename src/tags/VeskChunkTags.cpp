/*
 * Walks a WAVE or AIFF file chunk by chunk and gathers its tags, and rebuilds an INFO list in
 * memory with one field changed. The walk reads a chunk's eight-byte header first and loads the
 * body only when the id marks a tag, so audio data is stepped over unread. ID3 bodies go to the
 * ID3v2 parser and INFO bodies to the list parser that infoListFields also exposes; the first
 * error ends the walk and no partial result is returned. The rebuild works on raw bytes rather
 * than parsed fields, because parsing strips the zero bytes that untouched fields must keep.
 */
#include "VeskChunkTags.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskID3v2Tag.h"
#include "VeskPositionedRead.h"

#include "core/VeskText.h"

#include <QtEndian>

#include <algorithm>
#include <optional>

namespace vesk {

namespace {

constexpr qint64 kMaximumChunkBytes = VeskID3v2::kMaximumTagBytes + 20;
// Largest INFO list or text chunk read.
constexpr qint64 kMaximumInfoListBytes = 0x1000000;

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

VeskResult<QList<QPair<QByteArray, QByteArray>>> parseInfoList(const QByteArray& body)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    qsizetype position = 4; // "INFO"
    // Fewer than eight bytes left cannot hold an id and a length, so they end the list without an
    // error.
    while (position + 8 <= body.size()) {
        const qint64 length = littleEndian32At(body, position + 4);
        // The loop condition keeps the right side from going negative, so an oversized length is
        // caught before anything is cut out.
        if (length > body.size() - position - 8)
            return malformed("INFO list length");
        QByteArray value = body.mid(position + 8, length);
        while (value.endsWith('\0'))
            value.chop(1);
        fields.append({body.mid(position, 4), value});
        // Fields start on even offsets, and the pad byte is not counted in the length: a length of
        // 5 moves on by 8 + 5 + 1 = 14.
        position += 8 + length + (length & 1);
    }
    return fields;
}

// The end of the field at `position` of an INFO list's body, its pad byte
// included; none when it runs past the body.
std::optional<qsizetype> infoFieldEnd(const QByteArray& body, qsizetype position)
{
    // The caller must have made sure that eight bytes remain at `position`.
    const qint64 length = littleEndian32At(body, position + 4);
    if (length > body.size() - position - 8)
        return std::nullopt;
    // The clamp covers a last field without its pad byte: in a 17-byte body, a field at 4 with
    // length 5 would end at 18 and is cut to 17.
    return std::min<qint64>(position + 8 + length + (length & 1), body.size());
}

} // namespace

VeskResult<QList<QPair<QByteArray, QByteArray>>> infoListFields(const QByteArray& body)
{
    return parseInfoList(body);
}

QString infoFieldText(const QByteArray& value)
{
    return VeskText::decodeUtf8OrWindows1252(value);
}

QByteArray infoListWithField(const QByteArray& body, const QByteArray& id, const QString& text)
{
    // Stays empty for an empty text, so that removal takes the same path as replacement below.
    QByteArray field;
    if (!text.isEmpty()) {
        const QByteArray value = text.toUtf8() + '\0';
        QByteArray length(4, '\0');
        // The length counts the terminating zero but not the pad: "Ab" gives length 3 and one pad
        // byte, "Abc" gives length 4 and none.
        qToLittleEndian<quint32>(quint32(value.size()), length.data());
        field = id + length + value;
        if (value.size() & 1)
            field += '\0';
    }
    // A body too short to name its type is an empty list.
    QByteArray list = body.size() >= 4 ? body.left(4) : QByteArray("INFO");
    bool placed = false;
    qsizetype position = 4;
    while (position + 8 <= body.size()) {
        const std::optional<qsizetype> end = infoFieldEnd(body, position);
        if (!end) {
            // Not a list a write reaches (readChunkTags refuses it); kept as is.
            list += body.mid(position);
            break;
        }
        if (body.mid(position, 4) != id) {
            list += body.mid(position, *end - position);
            // The last field may lack its pad byte.
            if (list.size() & 1)
                list += '\0';
        } else if (!placed) {
            list += field;
            // Set even when `field` is empty, so a removed field is not handled again; later
            // fields of this id match neither branch and drop out.
            placed = true;
        }
        position = *end;
    }
    if (!placed)
        list += field;
    return list;
}

VeskResult<VeskChunkTags> readChunkTags(int descriptor, qint64 size)
{
    const QString what = QStringLiteral("chunk length");
    auto head = readAt(descriptor, 0, 12, 12, what);
    if (!head)
        return head.error();
    const bool riff = head->startsWith("RIFF") && head->mid(8, 4) == "WAVE";
    const bool form = head->startsWith("FORM") && (head->mid(8, 4) == "AIFF" || head->mid(8, 4) == "AIFC");
    if (!riff && !form)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("chunk container"));
    VeskChunkTags tags;
    bool sawID3 = false;
    bool sawInfo = false;
    qint64 position = 12;
    // Runs to the end of the file; the size stated in the container's own header is not consulted.
    while (position + 8 <= size) {
        auto header = readAt(descriptor, position, 8, 8, what);
        if (!header)
            return header.error();
        // The same four bytes 00 00 00 10 mean 16 in AIFF and 268435456 in WAVE.
        const qint64 length = riff ? littleEndian32At(*header, 4) : bigEndian32At(*header, 4);
        // Applies to skipped chunks too, so a file whose audio chunk is cut short is refused.
        if (length > size - position - 8)
            return VeskMetadataWriterError::malformedFile(what);
        const QByteArray id = header->left(4);
        if (id == "ID3 " || id == "id3 ") {
            if (sawID3)
                return malformed("multiple ID3 chunks");
            sawID3 = true;
            auto body = readAt(descriptor, position + 8, length, kMaximumChunkBytes, what);
            if (!body)
                return body.error();
            auto tag = VeskID3v2::parse(*body);
            if (!tag)
                return tag.error();
            tags.id3Frames = tag->frames;
            tags.id3Version = tag->majorVersion;
        } else if (form && (id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ")) {
            auto body = readAt(descriptor, position + 8, length, kMaximumInfoListBytes, what);
            if (!body)
                return body.error();
            // Unlike INFO values, the body keeps its trailing zero bytes, and repeated ids are all
            // kept.
            tags.textChunks.append({id, *body});
        } else if (riff && id == "LIST" && length >= 4) {
            // Reading the type alone first keeps other kinds of LIST from being loaded or held to
            // the INFO size limit.
            auto type = readAt(descriptor, position + 8, 4, 4, what);
            if (!type)
                return type.error();
            if (*type == "INFO") {
                if (sawInfo)
                    return malformed("multiple INFO lists");
                sawInfo = true;
                auto body = readAt(descriptor, position + 8, length, kMaximumInfoListBytes, what);
                if (!body)
                    return body.error();
                auto fields = parseInfoList(*body);
                if (!fields)
                    return fields.error();
                tags.infoFields = *fields;
            }
        }
        position += 8 + length + (length & 1);
    }
    return tags;
}

} // namespace vesk
