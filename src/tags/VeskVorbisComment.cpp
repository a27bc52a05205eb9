#include "VeskVorbisComment.h"

#include "core/VeskMetadataWriterError.h"

#include <QStringDecoder>
#include <QtEndian>

namespace vesk::VeskVorbisComments {

namespace {

constexpr quint32 kMaximumVendorBytes = 1'048'576;
constexpr quint32 kMaximumCommentCount = 100'000;
constexpr quint32 kMaximumCommentBytes = 8'388'608;
constexpr qsizetype kReservedComments = 4'096;

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

VeskResult<quint32> readLength(const QByteArray& body, qsizetype& offset, quint32 limit)
{
    if (body.size() - offset < 4)
        return malformed("truncated Vorbis comment length");
    const quint32 value = qFromLittleEndian<quint32>(body.constData() + offset);
    offset += 4;
    if (value > limit)
        return malformed("Vorbis comment limit exceeded");
    return value;
}

std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray keyOf(const QByteArray& comment)
{
    const qsizetype equals = comment.indexOf('=');
    return equals < 0 ? QByteArray() : comment.left(equals);
}

void appendLength(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    out.append(bytes, 4);
}

} // namespace

const QSet<QString>& managedKeys()
{
    static const QSet<QString> keys{QStringLiteral("TITLE"), QStringLiteral("ARTIST"), QStringLiteral("ALBUMARTIST"),
        QStringLiteral("ALBUM"), QStringLiteral("GENRE"), QStringLiteral("COMPOSER"), QStringLiteral("LYRICIST"),
        QStringLiteral("DATE"), QStringLiteral("TRACKNUMBER"), QStringLiteral("TRACKTOTAL"),
        QStringLiteral("DISCNUMBER"), QStringLiteral("DISCTOTAL"), QStringLiteral("BPM"), QStringLiteral("COMMENT"),
        QStringLiteral("LYRICS")};
    return keys;
}

bool isValidKey(const QByteArray& key)
{
    if (key.isEmpty())
        return false;
    for (const char c : key) {
        const auto byte = static_cast<quint8>(c);
        if (byte < 0x20 || byte > 0x7D || byte == '=')
            return false;
    }
    return true;
}

QStringList fromPayload(const VeskTagPayload& payload)
{
    const std::pair<const char*, std::optional<QString>> fields[] = {
        {"TITLE", payload.title},
        {"ARTIST", payload.artist},
        {"ALBUMARTIST", payload.albumArtist},
        {"ALBUM", payload.album},
        {"GENRE", payload.genre},
        {"COMPOSER", payload.composer},
        {"LYRICIST", payload.lyricist},
        {"DATE", decimalTagText(payload.year)},
        {"TRACKNUMBER", decimalTagText(payload.trackNumber)},
        {"TRACKTOTAL", decimalTagText(payload.trackCount)},
        {"DISCNUMBER", decimalTagText(payload.discNumber)},
        {"DISCTOTAL", decimalTagText(payload.discCount)},
        {"BPM", decimalTagText(payload.bpm)},
        {"COMMENT", payload.comment},
        {"LYRICS", payload.lyrics},
    };
    QStringList comments;
    for (const auto& [key, value] : fields)
        if (value && !value->trimmed().isEmpty())
            comments.append(QString::fromLatin1(key) + QLatin1Char('=') + *value);
    return comments;
}

VeskResult<VeskVorbisComment> parse(const QByteArray& body)
{
    VeskVorbisComment result;
    qsizetype offset = 0;
    auto vendorLength = readLength(body, offset, kMaximumVendorBytes);
    if (!vendorLength)
        return vendorLength.error();
    if (*vendorLength > body.size() - offset)
        return malformed("invalid Vorbis vendor string");
    auto vendor = utf8Text(QByteArrayView(body).sliced(offset, *vendorLength));
    if (!vendor)
        return malformed("invalid Vorbis vendor string");
    result.vendor = *vendor;
    offset += *vendorLength;

    auto count = readLength(body, offset, kMaximumCommentCount);
    if (!count)
        return count.error();
    result.comments.reserve(qMin<qsizetype>(*count, kReservedComments));
    for (quint32 index = 0; index < *count; ++index) {
        auto length = readLength(body, offset, kMaximumCommentBytes);
        if (!length)
            return length.error();
        if (*length > body.size() - offset)
            return malformed("invalid Vorbis comment field");
        const QByteArray bytes = body.mid(offset, *length);
        auto text = utf8Text(bytes);
        if (!text || !isValidKey(keyOf(bytes)))
            return malformed("invalid Vorbis comment field");
        result.comments.append(*text);
        offset += *length;
    }
    if (offset != body.size())
        return malformed("trailing Vorbis comment bytes");
    return result;
}

VeskResult<QByteArray> serialize(const VeskVorbisComment& comment)
{
    const QByteArray vendor = comment.vendor.toUtf8();
    if (vendor.size() > kMaximumVendorBytes || comment.comments.size() > kMaximumCommentCount)
        return malformed("Vorbis comment limits");
    QByteArray out;
    appendLength(out, static_cast<quint32>(vendor.size()));
    out += vendor;
    appendLength(out, static_cast<quint32>(comment.comments.size()));
    for (const QString& text : comment.comments) {
        const QByteArray bytes = text.toUtf8();
        if (!isValidKey(keyOf(bytes)))
            return malformed("invalid Vorbis comment field");
        if (bytes.size() > kMaximumCommentBytes)
            return malformed("Vorbis comment field too large");
        appendLength(out, static_cast<quint32>(bytes.size()));
        out += bytes;
    }
    return out;
}

VeskResult<QByteArray> merge(const std::optional<QByteArray>& existing, const QStringList& newComments)
{
    VeskVorbisComment merged{QStringLiteral("Vesk"), {}};
    if (existing) {
        auto old = parse(*existing);
        if (!old)
            return old.error();
        merged.vendor = old->vendor;
        for (const QString& comment : old->comments) {
            const QString key = comment.left(comment.indexOf(QLatin1Char('='))).toUpper();
            if (!managedKeys().contains(key))
                merged.comments.append(comment);
        }
    }
    for (const QString& comment : newComments) {
        if (!isValidKey(keyOf(comment.toUtf8())))
            return malformed("invalid managed Vorbis comment");
        merged.comments.append(comment);
    }
    return serialize(merged);
}

} // namespace vesk::VeskVorbisComments
