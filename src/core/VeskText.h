#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vesk {

// Text measures and comparisons shared by the whole program. A "character" is
// a user-perceived character (extended grapheme cluster): an "e" followed by a
// combining accent, a flag or an emoji sequence joined by U+200D each count
// once. Byte limits count the bytes of the UTF-8 form. Text equality is
// Unicode canonical equivalence. All functions are pure and thread-safe.
namespace VeskText {

// Number of characters in `text`.
qsizetype graphemeCount(QStringView text);
// Whether `text` has at most `limit` characters; stops counting once the
// limit is passed, so a long text costs no more than the limit.
bool hasAtMostGraphemes(const QString& text, qsizetype limit);
// The first `limit` characters of `text` (all of it when it is shorter; the
// empty text for a limit below 1).
QString prefixGraphemes(const QString& text, qsizetype limit);

// Bytes of the UTF-8 form of `text`. An unpaired surrogate, which has no UTF-8
// form, counts as the three bytes of the replacement character U+FFFD (an
// upper bound for whatever an encoder writes in its place).
qsizetype utf8ByteCount(QStringView text);

// Whether `a` and `b` are canonically equivalent (equal NFC forms), so a
// precomposed and a decomposed accented letter compare equal.
bool canonicallyEqual(const QString& a, const QString& b);
// The NFC form, the representative that equality and hashing of model values
// are computed on.
QString canonicalForm(const QString& text);

// Whether the code point has the Unicode White_Space property (blank, tab,
// line breaks, next line U+0085, no-break space and the like; not U+200B).
bool isWhiteSpace(char32_t codePoint);
// Whether the code point has a Unicode numeric type (digits of any script,
// numerals such as U+2167 or U+4E09, fractions such as U+00BD).
bool isNumeric(char32_t codePoint);

// UTF-8 when the bytes are valid UTF-8, else ISO Latin 1, which every byte
// string is. A UTF-8 byte-order mark is dropped first in either case, so
// that it never hides the first line of a text file.
QString decodeUtf8OrLatin1(QByteArrayView bytes);
// UTF-8 when the bytes are valid UTF-8, else Windows-1252, the text of
// older tools and servers (tag lists, stream titles). Windows-1252 differs
// from ISO Latin 1 only in 0x80-0x9F; the five bytes it leaves undefined
// keep their C1 code points, as web browsers and ICU's converter do. No
// byte-order mark is dropped.
QString decodeUtf8OrWindows1252(QByteArrayView bytes);
// The text of a playlist or sheet file: UTF-16 when the bytes begin with
// its byte-order mark (FF FE little-endian, FE FF big-endian; the mark is
// dropped), as Windows tools write such files; otherwise decodeUtf8OrLatin1.
// What is not UTF-16 (an odd last byte, an unpaired surrogate) becomes
// U+FFFD.
QString decodeTextFile(QByteArrayView bytes);

// `text` without White_Space code points at either end.
QString trimmed(const QString& text);
// The same part of `text`, without a copy.
QStringView trimmedView(QStringView text);

} // namespace VeskText

} // namespace vesk
