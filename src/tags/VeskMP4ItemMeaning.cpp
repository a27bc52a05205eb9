/*
 * Splits an MP4 item atom into its data atoms, builds an item from such values, and reduces an
 * item to a form that can be compared with ==. comparableMP4Item parses with mp4DataAtoms, turns
 * each value into a string led by a kind letter, and joins the strings with length prefixes. The
 * results are for comparing, not for writing back, since their atom field no longer holds an MP4
 * atom.
 */
#include "VeskMP4ItemMeaning.h"

#include "VeskPositionedRead.h"

#include "platform/taglib/VeskID3v1Genres.h"

#include <QString>

namespace vesk {

namespace {

constexpr quint32 kImplicit = 0;
constexpr quint32 kUTF8 = 1;
constexpr quint32 kUTF16 = 2;
constexpr quint32 kSignedInteger = 21;
constexpr quint32 kUnsignedInteger = 22;

const QByteArray kTextGenre("\xA9gen");

bool isPair(const QByteArray& key)
{
    return key == "trkn" || key == "disk";
}

// Items whose implicit-type data is a big-endian number.
bool isImplicitInteger(const QByteArray& key)
{
    static const QByteArray keys[] = {"gnre", "tmpo", "cpil", "pgap", "pcst", "hdvd", "shwm", "stik", "rtng", "tves",
        "tvsn", "akID", "sfID", "cnID", "atID", "geID", "cmID", "plID"};
    for (const QByteArray& integerKey : keys)
        if (key == integerKey)
            return true;
    return false;
}

// Takes widths of 1, 2, 3, 4 and 8 bytes; for an empty or other width the caller falls back to
// describing the bytes raw.
std::optional<qint64> integerValue(const QByteArray& bytes, bool isSigned)
{
    if (bytes.isEmpty() || bytes.size() > 8 || bytes.size() == 5 || bytes.size() == 6 || bytes.size() == 7)
        return std::nullopt;
    quint64 value = 0;
    for (const char byte : bytes)
        value = (value << 8) | quint8(byte);
    // Sign-extends by subtracting 2^bits in unsigned arithmetic: the single byte FF gives 255 -
    // 256, which reads as -1. Eight bytes need no extension, and a shift by 64 would be undefined.
    if (isSigned && bytes.size() < 8 && (quint8(bytes.at(0)) & 0x80))
        value -= quint64(1) << (8 * bytes.size());
    return qint64(value);
}

QByteArray fromUTF16BigEndian(const QByteArray& bytes)
{
    QString text;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
        text.append(QChar((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1))));
    return text.toUtf8();
}

// One data atom's value: a kind letter and the value.
QByteArray describedValue(const QByteArray& key, quint32 type, const QByteArray& bytes)
{
    if (type == kUTF8)
        return "t" + bytes;
    if (type == kUTF16)
        return "t" + fromUTF16BigEndian(bytes);
    // Bytes 2-3 and 4-5 hold the two numbers, so 00 00 00 03 00 0C gives "p3/12" with or without
    // padding after it.
    if (type == kImplicit && isPair(key) && bytes.size() >= 6)
        return "p" + QByteArray::number(quint16((quint8(bytes.at(2)) << 8) | quint8(bytes.at(3)))) + '/'
            + QByteArray::number(quint16((quint8(bytes.at(4)) << 8) | quint8(bytes.at(5))));
    if (type == kSignedInteger || type == kUnsignedInteger || (type == kImplicit && isImplicitInteger(key)))
        if (auto value = integerValue(bytes, type == kSignedInteger))
            return "i" + QByteArray::number(*value);
    // Keeps the type number, so equal bytes under different types stay different.
    return "r" + QByteArray::number(type) + ':' + bytes;
}

// The count keeps value boundaries visible: texts "a" and "b" give "2:ta2:tb", while the one text
// "atb" gives "4:tatb".
void appendCounted(QByteArray& out, const QByteArray& part)
{
    out += QByteArray::number(part.size()) + ':' + part;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int at = 3; at >= 0; --at, value >>= 8)
        bytes[at] = char(value & 0xFF);
    return bytes;
}

} // namespace

std::optional<QList<VeskMP4Data>> mp4DataAtoms(const VeskMP4Item& item)
{
    const QByteArray& atom = item.atom;
    QList<VeskMP4Data> data;
    // Skips the item's own length and type.
    qsizetype position = 8;
    while (position + 8 <= atom.size()) {
        const qint64 length = bigEndian32At(atom, position);
        // A length below 8 could not cover its own header, and zero would keep the loop in place.
        if (length < 8 || length > atom.size() - position)
            return std::nullopt;
        if (atom.mid(position + 4, 4) == "data" && length >= 16)
            data.append({bigEndian32At(atom, position + 8) & 0xFFFFFF, atom.mid(position + 16, length - 16)});
        position += length;
    }
    return data;
}

VeskMP4Item makeMP4Item(const QByteArray& key, const QList<VeskMP4Data>& data)
{
    QByteArray body;
    for (const VeskMP4Data& value : data)
        body += bigEndian32(quint32(16 + value.value.size())) + "data" + bigEndian32(value.type) + bigEndian32(0)
            + value.value;
    // Lengths include the headers: a 3-byte value makes a data atom of 19 bytes and an item of 27.
    return VeskMP4Item{key, bigEndian32(quint32(8 + body.size())) + key.left(4) + body};
}

VeskMP4Item comparableMP4Item(const VeskMP4Item& item)
{
    const std::optional<QList<VeskMP4Data>> data = mp4DataAtoms(item);
    // Counted values start with a digit, so this prefix cannot be mistaken for one.
    if (!data)
        return VeskMP4Item{item.key, "whole:" + item.atom}; // not understood: only the same bytes are the same
    QList<QByteArray> values;
    for (const VeskMP4Data& value : *data)
        values.append(describedValue(item.key, value.type, value.value));
    // The stored number is one above the list index, so "i18" looks up 17. A number without a name
    // keeps its numeric form.
    if (item.key == "gnre" && values.size() == 1 && values.first().startsWith('i')) {
        const QString name = id3v1GenreName(values.first().mid(1).toInt() - 1);
        if (!name.isEmpty()) {
            QByteArray value;
            appendCounted(value, "t" + name.toUtf8());
            return VeskMP4Item{kTextGenre, value};
        }
    }
    QByteArray value;
    for (const QByteArray& part : values)
        appendCounted(value, part);
    return VeskMP4Item{item.key, value};
}

} // namespace vesk
