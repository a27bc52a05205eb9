/*
 * Measures, compares, trims and decodes text held as UTF-16. Counting and cutting step through ICU
 * character boundaries, after a cheap test on the UTF-16 length that often makes the walk
 * needless. Trimming reads whole code points from both ends, so a surrogate pair is never split.
 * The decoders try a strict reading first and fall back to a single-byte encoding, in which any
 * byte has a character.
 */
#include "VeskText.h"

#include "icu/IcuCharacterBreaks.h"

#include <unicode/uchar.h>

#include <QStringDecoder>

namespace vesk::VeskText {

namespace {

// The number of characters in `text`, counted no further than `stop`.
qsizetype graphemeCountUpTo(QStringView text, qsizetype stop)
{
    const IcuCharacterBreaks breaks(text);
    qsizetype count = 0;
    // Each step jumps to the next character boundary, so a flag made of four UTF-16 units adds one
    // to the count.
    for (qsizetype position = 0; position < text.size() && count < stop; position = breaks.following(position))
        ++count;
    return count;
}

// The code points of the bytes 0x80-0x9F in Windows-1252.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

qsizetype graphemeCount(QStringView text)
{
    return graphemeCountUpTo(text, text.size());
}

bool hasAtMostGraphemes(const QString& text, qsizetype limit)
{
    if (limit < 0)
        return false;
    // A character takes at least one UTF-16 unit.
    if (text.size() <= limit)
        return true;
    // Counting one past the limit is enough to decide: with limit 3 and ten characters the count
    // stops at 4, and 4 <= 3 is false. The sum cannot overflow, because the text is longer than
    // the limit here.
    return graphemeCountUpTo(text, limit + 1) <= limit;
}

QString prefixGraphemes(const QString& text, qsizetype limit)
{
    if (limit < 1)
        return QString();
    if (text.size() <= limit)
        return text;
    const IcuCharacterBreaks breaks(text);
    qsizetype end = 0;
    // `end` always rests on a character boundary, so the cut never separates a letter from its
    // combining marks.
    for (qsizetype count = 0; count < limit && end < text.size(); ++count)
        end = breaks.following(end);
    return end == text.size() ? text : text.left(end);
}

qsizetype utf8ByteCount(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    // Sizes follow the UTF-8 ranges: "a" takes 1 byte, U+00E9 takes 2, U+20AC takes 3 and a
    // surrogate pair 4, so these four together give 10.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // The low surrogate is already part of the four bytes; without this step it would add
            // three more.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Identical text needs no normalization, which spares the common case two conversions.
    if (a == b)
        return true;
    return canonicalForm(a) == canonicalForm(b);
}

QString canonicalForm(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool isWhiteSpace(char32_t codePoint)
{
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool isNumeric(char32_t codePoint)
{
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {

// The code point that starts at `i`, and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* units)
{
    // `i` must be inside the text. An unpaired surrogate comes back as its own value with one
    // unit, which is not white space and so ends a trim.
    const QChar unit = text.at(i);
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(unit, text.at(i + 1));
    }
    *units = 1;
    return unit.unicode();
}

// The code point that ends right before `i`, and how many units it takes.
char32_t codePointBefore(QStringView text, qsizetype i, qsizetype* units)
{
    // `i` must be at least 1; the test for 2 below keeps the look at the preceding unit inside the
    // text.
    const QChar unit = text.at(i - 1);
    if (unit.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text.at(i - 2), unit);
    }
    *units = 1;
    return unit.unicode();
}

} // namespace

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype units = 0;
    while (begin < end && isWhiteSpace(codePointAt(text, begin, &units)))
        begin += units;
    // Bounded by `begin`, so text of white space alone leaves both ends equal and gives an empty
    // view.
    while (end > begin && isWhiteSpace(codePointBefore(text, end, &units)))
        end -= units;
    return text.sliced(begin, end - begin);
}

QString trimmed(const QString& text)
{
    const QStringView kept = trimmedView(text);
    // The view can only shrink, so equal sizes mean nothing was cut and the string can be shared
    // instead of copied.
    return kept.size() == text.size() ? text : kept.toString();
}

QString decodeUtf8OrLatin1(QByteArrayView bytes)
{
    static constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(kByteOrderMark.size());
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result; storing it in a QString runs the conversion, which must
    // happen before hasError() is asked.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString decodeUtf8OrWindows1252(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Left uninitialized because the loop fills every unit: one byte gives exactly one UTF-16
    // unit.
    text = QString(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        // Plain char may be signed, so the cast comes before the range test. Byte 0x80 takes table
        // entry 0, U+20AC, while 0xE9 lies outside the table's range and stays U+00E9.
        const auto value = static_cast<unsigned char>(byte);
        *out++ = value >= 0x80 && value < 0xA0 ? QChar(kWindows1252High[value - 0x80]) : QChar(value);
    }
    return text;
}

QString decodeTextFile(QByteArrayView bytes)
{
    static constexpr QByteArrayView kLittleEndianMark("\xFF\xFE");
    static constexpr QByteArrayView kBigEndianMark("\xFE\xFF");
    const bool littleEndian = bytes.startsWith(kLittleEndianMark);
    if (!littleEndian && !bytes.startsWith(kBigEndianMark))
        return decodeUtf8OrLatin1(bytes);
    // Stateless: an odd last byte becomes U+FFFD rather than being held back.
    QStringDecoder utf16(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
        QStringDecoder::Flag::Stateless);
    // Both marks are two bytes long, so one size serves either byte order.
    QString text = utf16.decode(bytes.sliced(kLittleEndianMark.size()));
    // The decoder passes unpaired surrogates through; no other text of the
    // program holds one, so none comes in here either.
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text.at(i);
        // A valid pair is stepped over whole. Replacement is unit for unit, so `size` stays right:
        // D83D 0041 becomes FFFD 0041.
        if (unit.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace vesk::VeskText
