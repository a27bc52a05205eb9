/*
 * Reads loosely typed property list values as text, numbers, booleans and dates. Each reader
 * switches on the value's kind, passes its raw text to a strict parser and returns no value for a
 * null pointer, an unfit kind or text that does not parse as a whole. The last functions build on
 * these to turn ratings, volume adjustments and milliseconds into the library's own units.
 */
#include "MusicLibraryPlistValue.h"

#include "LibraryTimestamp.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace vesk::MusicLibraryXmlReader {

namespace {

// Returns a view into the same text, so it lives only as long as that text does.
std::string_view trimmedAscii(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Takes an optional sign and then digits only: " +7 " gives 7, while "7.0", "7a" and a lone sign
// are absent.
std::optional<qint64> parseDecimalInteger(std::string_view text)
{
    text = trimmedAscii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Magnitudes are gathered as unsigned so that the most negative value
    // reads; anything beyond 64 bits is absent.
    unsigned long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the magnitude cannot wrap. With 1844674407370955161
        // gathered, a next digit 5 just fits the unsigned maximum and 6 is refused.
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr unsigned long long kMaximum = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMaximum + 1)
            return std::nullopt;
        // The lowest value is returned directly because its magnitude, 9223372036854775808, does
        // not fit a qint64 and so could not be negated.
        return magnitude == kMaximum + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (magnitude > kMaximum)
        return std::nullopt;
    return static_cast<qint64>(magnitude);
}

// A finite double from the whole text in the C locale; NaN, infinities and
// values beyond double's range are absent.
std::optional<double> parseFiniteDouble(std::string_view text)
{
    text = trimmedAscii(text);
    // from_chars accepts a minus but no leading plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means trailing text, as in "1.5x", which is refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A real's integer value, truncated toward zero; absent beyond 64 bits.
std::optional<qint64> truncatedInteger(double value)
{
    const double truncated = std::trunc(value);
    // The upper bound is exclusive because 2^63 is one past the largest qint64. Written as a
    // negated test, it turns NaN away too, before a cast that would be undefined.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

// Rewrites the number instead of copying its text: integer "007" becomes "7" and real "1.50"
// becomes "1.5". Empty means unreadable, which readText turns into no value.
QString numberText(const PlistValue& value)
{
    if (value.kind == PlistValue::Kind::Integer) {
        if (const auto number = parseDecimalInteger(value.text))
            return QString::number(*number);
        return QString();
    }
    if (const auto number = parseFiniteDouble(value.text))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    return QString();
}

} // namespace

// Text is trimmed, and text with nothing left counts as absent, so a returned string is never
// empty. Booleans read as 1 and 0.
std::optional<QString> readText(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    QString text;
    switch (value->kind) {
    case PlistValue::Kind::String:
        text = QString::fromUtf8(value->text.data(), static_cast<qsizetype>(value->text.size())).trimmed();
        break;
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Real:
        text = numberText(*value);
        break;
    case PlistValue::Kind::True:
        return QStringLiteral("1");
    case PlistValue::Kind::False:
        return QStringLiteral("0");
    default:
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A string must be a whole decimal integer, while a real is cut toward zero: "3.7" is absent as a
// string but gives 3 as a real, and -3.7 gives -3.
std::optional<qint64> readInteger(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String:
    case PlistValue::Kind::Integer:
        return parseDecimalInteger(value->text);
    case PlistValue::Kind::Real:
        if (const auto number = parseFiniteDouble(value->text))
            return truncatedInteger(*number);
        return std::nullopt;
    case PlistValue::Kind::True:
        return 1;
    case PlistValue::Kind::False:
        return 0;
    default:
        return std::nullopt;
    }
}

// An integer goes through the integer parser first, so it must fit 64 bits; beyond 2^53 the double
// may be rounded.
std::optional<double> readDouble(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String:
    case PlistValue::Kind::Real:
        return parseFiniteDouble(value->text);
    case PlistValue::Kind::Integer:
        if (const auto number = parseDecimalInteger(value->text))
            return static_cast<double>(*number);
        return std::nullopt;
    case PlistValue::Kind::True:
        return 1.0;
    case PlistValue::Kind::False:
        return 0.0;
    default:
        return std::nullopt;
    }
}

// Strings match a few words in any letter case, and other words are absent, not false. Numbers are
// true unless zero.
std::optional<bool> readBool(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind) {
    case PlistValue::Kind::String: {
        const QString word = QString::fromUtf8(value->text.data(), static_cast<qsizetype>(value->text.size())).trimmed().toLower();
        if (word == u"true" || word == u"yes" || word == u"1")
            return true;
        if (word == u"false" || word == u"no" || word == u"0")
            return false;
        return std::nullopt;
    }
    case PlistValue::Kind::Integer:
    case PlistValue::Kind::Real:
        if (const auto number = readDouble(value))
            return *number != 0.0;
        return std::nullopt;
    case PlistValue::Kind::True:
        return true;
    case PlistValue::Kind::False:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> readDate(const PlistValue* value)
{
    if (!value)
        return std::nullopt;
    if (value->kind == PlistValue::Kind::Date)
        return LibraryTimestamp::parseInternetDateTime(std::string_view(trimmedAscii(value->text)));
    // Other kinds are parsed from their text form, so a date stored as a string can be read as
    // well.
    if (const auto text = readText(value))
        return LibraryTimestamp::parseInternetDateTime(QStringView(*text));
    return std::nullopt;
}

// A real date is parsed and written again in the library's format, and is absent if unreadable.
// Any other kind keeps its own text, so a string "1999" stays "1999".
std::optional<QString> readDateText(const PlistValue* value)
{
    if (value && value->kind == PlistValue::Kind::Date) {
        if (const auto date = readDate(value))
            return QString::fromLatin1(LibraryTimestamp::format(*date));
        return std::nullopt;
    }
    return readText(value);
}

// Stars from a 0-100 rating: R / 20 rounded half away from zero, clamped to
// 0...5 before the conversion to an integer.
qint64 starRating(qint64 rating)
{
    // For example 50 / 20 = 2.5 gives 3 and 10 gives 1, while 9 gives 0.45 and so 0. Negative
    // ratings end at 0.
    const double stars = std::round(static_cast<double>(rating) / 20.0);
    if (stars < 1)
        return 0;
    if (stars > 5)
        return 5;
    return static_cast<qint64>(stars);
}

// Maps 255 to 12 dB and decibels to an amplitude factor. 0 gives 1.0, -255 about 0.25 and 100
// about 1.72; 255 would give about 3.98 and is capped at 2.0.
double gainFromVolumeAdjustment(qint64 adjustment)
{
    const double gain = std::pow(10.0, (static_cast<double>(adjustment) / 255.0 * 12.0) / 20.0);
    // A hugely negative adjustment underflows to zero.
    if (!(gain > 0))
        return 0.0;
    return std::min(gain, 2.0);
}

// Negative times become 0, so 215000 gives 215.0 and -5 gives 0.0; an unreadable value stays
// absent.
std::optional<double> secondsFromMilliseconds(const PlistValue* value)
{
    const auto milliseconds = readDouble(value);
    if (!milliseconds)
        return std::nullopt;
    return *milliseconds <= 0 ? 0.0 : *milliseconds / 1000.0;
}

} // namespace vesk::MusicLibraryXmlReader
