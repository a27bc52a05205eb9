/*
 * Reads, writes and merges Vorbis comment bodies held in memory. A merge parses the old body,
 * turns the payload into an ordered list of fields, compares each field with the comments the file
 * holds, and serializes the result. Reading and writing apply the same size limits and key rule,
 * so a body written here passes the checks made when it is read back. Errors travel as results:
 * the first bad length, key or text ends the work and no partial body is returned.
 */
#include "VeskVorbisComment.h"

#include "core/VeskMetadataWriterError.h"

#include <QMap>
#include <QStringDecoder>
#include <QtEndian>

namespace vesk::VeskVorbisComments {

namespace {

constexpr quint32 kMaximumVendorBytes = 1'048'576;
constexpr quint32 kMaximumCommentCount = 100'000;
constexpr quint32 kMaximumCommentBytes = 8'388'608;
// Caps the memory set aside on the word of a count alone. A body claiming 100,000 comments
// reserves 4,096 slots, and the list grows past that only as comments are really read.
constexpr qsizetype kReservedComments = 4'096;

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

// Moves `offset` past the length only once four bytes are known to be there. The limit bounds the
// value but does not prove that so many bytes follow, so callers compare it with the rest of the
// body before using it.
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

// The decoder yields a lazy result that is converted on assignment to QString, so the error flag
// means something only after that line. Being stateless, it counts a sequence cut off at the end
// as an error instead of waiting for more bytes.
std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A comment without "=" and one that starts with "=" both give an empty key, which isValidKey
// refuses, so callers need no separate test for a missing separator.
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

// One key a write replaces, with the text to write (none: only removed).
struct Field {
    QString key;
    std::optional<QString> value;
};

QString upperKeyOf(const QString& comment)
{
    return comment.left(comment.indexOf(QLatin1Char('='))).toUpper();
}

// The first value of `key` among `comments`; empty when there is none.
QString firstValue(const QStringList& comments, const QString& key)
{
    // `key` must be upper case already, since only the comment's side is converted. An empty value
    // and a missing comment look the same to the caller.
    for (const QString& comment : comments)
        if (comment.indexOf(QLatin1Char('=')) == key.size() && upperKeyOf(comment) == key)
            return comment.mid(key.size() + 1);
    return {};
}

// A number and its total are separate comments, though a number may carry
// its total after a slash ("3/12"), and some programs name the total
// TOTALTRACKS. The half the payload leaves keeps its comments; a slash
// total in the number comment is kept, or follows a new total.
void appendPair(QList<Field>& fields, const QStringList& old, const QString& numberKey, const QString& totalKey,
    const QString& totalAlias, std::optional<int> number, std::optional<int> total)
{
    const QString current = firstValue(old, numberKey);
    const bool slashed = current.contains(QLatin1Char('/'));
    // A new total alone also rewrites a slashed number comment, which would otherwise go on
    // stating the old total. From "3/12", number 4 alone gives "4/12", and total 14 alone gives
    // "3/14".
    if (number || (total && slashed)) {
        const auto [currentNumber, currentTotal] = numberAndTotalOf(current);
        QString text = number ? QString::number(*number) : currentNumber;
        if (slashed && !text.isEmpty())
            text += QLatin1Char('/') + (total ? QString::number(*total) : currentTotal);
        fields.append({numberKey, text});
    }
    // A total the number comment carries already after its slash needs no
    // comment of its own.
    const bool carried = slashed && numberAndTotalOf(current).second == QString::number(total.value_or(-1))
        && firstValue(old, totalKey).isEmpty() && firstValue(old, totalAlias).isEmpty();
    // With "3/12" in the file, a total of 12 and no separate total comment, nothing is added here.
    // With 14, the number comment becomes "3/14" and a separate total of 14 is written too.
    if (total && !carried) {
        fields.append({totalKey, QString::number(*total)});
        // A field without a value removes the alias, so the file does not state two totals that
        // could disagree. If there is no such comment, merge finds nothing to change.
        fields.append({totalAlias, std::nullopt});
    }
}

// The keys `payload` sets, in writing order, given the file's comments.
QList<Field> fieldsOf(const VeskTagPayload& payload, const QStringList& old)
{
    QList<Field> fields;
    // An absent payload value makes no field at all, which leaves the file's comments for that key
    // alone. That differs from a field without text, which removes them.
    auto add = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            fields.append({QString::fromLatin1(key), value});
    };
    add("TITLE", payload.title);
    add("ARTIST", payload.artist);
    add("ALBUMARTIST", payload.albumArtist);
    add("ALBUM", payload.album);
    add("GENRE", payload.genre);
    add("COMPOSER", payload.composer);
    add("LYRICIST", payload.lyricist);
    add("DATE", decimalTagText(payload.year));
    appendPair(fields, old, QStringLiteral("TRACKNUMBER"), QStringLiteral("TRACKTOTAL"), QStringLiteral("TOTALTRACKS"),
        payload.trackNumber, payload.trackCount);
    appendPair(fields, old, QStringLiteral("DISCNUMBER"), QStringLiteral("DISCTOTAL"), QStringLiteral("TOTALDISCS"),
        payload.discNumber, payload.discCount);
    add("BPM", decimalTagText(payload.bpm));
    add("COMMENT", payload.comment);
    add("LYRICS", payload.lyrics);
    return fields;
}

} // namespace

bool isValidKey(const QByteArray& key)
{
    if (key.isEmpty())
        return false;
    for (const char c : key) {
        // The cast gives the range test values from 0 to 255 whether plain char is signed or not.
        // A UTF-8 lead byte such as 0xC3 is thus refused for being above 0x7D.
        const auto byte = static_cast<quint8>(c);
        if (byte < 0x20 || byte > 0x7D || byte == '=')
            return false;
    }
    return true;
}

VeskResult<VeskVorbisComment> parse(const QByteArray& body)
{
    VeskVorbisComment result;
    qsizetype offset = 0;
    auto vendorLength = readLength(body, offset, kMaximumVendorBytes);
    if (!vendorLength)
        return vendorLength.error();
    // Compared with the bytes left rather than by adding to `offset`, and done before slicing,
    // because sliced() requires a range that lies within the data.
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
        // One bad comment fails the whole body. Skipping it instead would let merge write the file
        // back with that comment silently lost.
        if (!text || !isValidKey(keyOf(bytes)))
            return malformed("invalid Vorbis comment field");
        result.comments.append(*text);
        offset += *length;
    }
    // The lengths must account for every byte. The shortest valid body is eight zero bytes, an
    // empty vendor and a count of 0; a framing byte left at the end would be refused here.
    if (offset != body.size())
        return malformed("trailing Vorbis comment bytes");
    return result;
}

VeskResult<QByteArray> serialize(const VeskVorbisComment& comment)
{
    const QByteArray vendor = comment.vendor.toUtf8();
    // Sizes are taken after conversion to UTF-8, because the limits and the stored lengths count
    // bytes, not characters. Checking them first also keeps the casts to 32 bits from cutting a
    // value short.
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

VeskResult<QByteArray> merge(const std::optional<QByteArray>& existing, const VeskTagPayload& payload)
{
    VeskVorbisComment merged{QStringLiteral("Vesk"), {}};
    QStringList old;
    if (existing) {
        auto parsed = parse(*existing);
        if (!parsed)
            return parsed.error();
        merged.vendor = parsed->vendor;
        old = parsed->comments;
    }
    // A key whose comments the file holds already exactly as the write
    // would make them (the key spelled in any case, as readers take it)
    // keeps them where they are, so that a write of the values a file has
    // changes nothing. A key that changes keeps its spelling and the place
    // of its first comment; a new key follows the file's comments.
    QMap<QString, QStringList> replaced;
    QStringList added;
    if (payload.textTags) {
        for (const Field& field : fieldsOf(payload, old)) {
            QString spelled = field.key;
            QStringList held;
            for (const QString& comment : old) {
                if (upperKeyOf(comment) != field.key)
                    continue;
                if (held.isEmpty())
                    spelled = comment.left(field.key.size());
                // The key is put in upper case while the value stays exact, so "Title=Foo" is held
                // as "TITLE=Foo" and differs from the new comment only if the value does.
                held.append(field.key + comment.mid(field.key.size()));
            }
            const std::optional<QString> text = writtenText(field.value);
            // A second comment also counts as a difference. With "Artist=A" and "ARTIST=B" in the
            // file and B to write, the two are replaced by a single "Artist=B" where the first one
            // stood.
            if (held == (text ? QStringList{field.key + QLatin1Char('=') + *text} : QStringList{}))
                continue;
            const QStringList written = text ? QStringList{spelled + QLatin1Char('=') + *text} : QStringList{};
            for (const QString& comment : written)
                if (!isValidKey(keyOf(comment.toUtf8())))
                    return malformed("invalid managed Vorbis comment");
            // An empty `written` beside held comments is still recorded, because that entry is
            // what makes the loop below drop them.
            if (held.isEmpty())
                added += written;
            else
                replaced.insert(field.key, written);
        }
    }
    QSet<QString> placed;
    for (const QString& comment : old) {
        const QString key = upperKeyOf(comment);
        // Comments whose key is not being replaced pass through in order, duplicates included. For
        // a replaced key the first comment gives way to the new list and later ones vanish.
        if (!replaced.contains(key))
            merged.comments.append(comment);
        else if (!placed.contains(key)) {
            placed.insert(key);
            merged.comments += replaced.value(key);
        }
    }
    merged.comments += added;
    return serialize(merged);
}

std::optional<QString> firstNonBlankValue(const QStringList& comments, const QString& key)
{
    for (const QString& comment : comments) {
        if (comment.indexOf(QLatin1Char('=')) != key.size() || upperKeyOf(comment) != key)
            continue;
        const QString value = comment.mid(key.size() + 1);
        // Blankness is judged on a trimmed copy, but the value is returned with its spaces. For
        // TITLE, "TITLE=  " followed by "title= Foo" gives " Foo".
        if (!value.trimmed().isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace vesk::VeskVorbisComments
