/*
 * Takes a single trimmed line apart without keeping any state. command names the line's kind; then
 * unquote serves values that are free text and may contain spaces, while words serves those made
 * of separate fields. Numbers go through decimalInteger, on which time builds, and a malformed one
 * comes back as an empty optional, leaving the caller to decide what it means.
 */
#include "VeskCueLineSyntax.h"

#include "core/VeskCueSheet.h"

#include <array>
#include <utility>

namespace vesk::VeskCueLineSyntax {

namespace {

constexpr qint64 kMaximumMinutes = 1'000'000;
constexpr qint64 kMaximumSeconds = 59;
constexpr qint64 kMaximumFrames = 74;
// Tested after each digit, so the magnitude never passes 10^16 + 9 before it is refused, far below
// the qint64 maximum.
constexpr qint64 kIntegerMagnitudeLimit = 1'000'000'000'000'000;
constexpr int kTimeFields = 3;

// Keywords in the order in which they are tested.
constexpr std::array<std::pair<QStringView, Command>, 9> kKeywords{{
    {u"REM", Command::rem},
    {u"FILE", Command::file},
    {u"TRACK", Command::track},
    {u"TITLE", Command::title},
    {u"PERFORMER", Command::performer},
    {u"SONGWRITER", Command::songwriter},
    {u"CATALOG", Command::catalog},
    {u"PREGAP", Command::pregap},
    {u"INDEX", Command::index},
}};
// Longer than the longest keyword. Upper-casing never shortens a text, so the
// upper case of this prefix begins with the upper case of the keyword's part.
constexpr qsizetype kKeywordPrefixUnits = 16;

} // namespace

bool isSeparator(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

Command command(QStringView line)
{
    const QString upper = line.left(kKeywordPrefixUnits).toString().toUpper();
    for (const auto& [keyword, kind] : kKeywords) {
        // The size test keeps `at` in range when the keyword ends the line. "title Foo" matches,
        // "TITLES Foo" does not.
        if (upper.size() > keyword.size() && upper.startsWith(keyword) && isSeparator(upper.at(keyword.size())))
            return kind;
    }
    return Command::none;
}

bool isQuoted(QStringView line)
{
    const qsizetype first = line.indexOf(u'"');
    // A lone quote is both first and last, so it doesn't count as quoting.
    return first >= 0 && line.lastIndexOf(u'"') > first;
}

QString unquote(QStringView line)
{
    if (isQuoted(line)) {
        const qsizetype first = line.indexOf(u'"');
        const qsizetype last = line.lastIndexOf(u'"');
        // Inner quotes survive: TITLE "A "B" C" gives A "B" C, and TITLE "" gives an empty text.
        return line.sliced(first + 1, last - first - 1).toString();
    }
    for (qsizetype at = 0; at < line.size(); ++at) {
        if (isSeparator(line[at]))
            return line.sliced(at + 1).toString();
    }
    return QString();
}

Words words(QStringView line)
{
    Words result;
    qsizetype at = 0;
    const qsizetype size = line.size();
    while (result.count < Words::kCounted) {
        while (at < size && isSeparator(line[at]))
            ++at;
        if (at == size)
            break;
        const qsizetype begin = at;
        while (at < size && !isSeparator(line[at]))
            ++at;
        result.first[result.count++] = line.sliced(begin, at - begin);
    }
    // The last word is found from the end, so the middle of a long line is never split: "FILE a b
    // c WAVE" gives FILE, a, b and last WAVE. With a single word, `last` equals word 0; an empty
    // line leaves it empty.
    qsizetype end = size;
    while (end > 0 && isSeparator(line[end - 1]))
        --end;
    qsizetype begin = end;
    while (begin > 0 && !isSeparator(line[begin - 1]))
        --begin;
    result.last = line.sliced(begin, end - begin);
    return result;
}

std::optional<qint64> decimalInteger(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        at = 1;
    }
    // Refuses an empty text as well as a sign without digits.
    if (at == text.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (unit - u'0');
        if (magnitude > kIntegerMagnitudeLimit)
            return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

std::optional<qint64> time(QStringView text)
{
    std::array<qint64, kTimeFields> fields{};
    int count = 0;
    for (QStringView piece : text.tokenize(u':')) {
        // Refuses a fourth piece before it could be stored past the array's end. Empty pieces are
        // kept by tokenize and fail in decimalInteger, so "1::2" is no time.
        if (count == kTimeFields)
            return std::nullopt;
        const std::optional<qint64> value = decimalInteger(piece);
        if (!value)
            return std::nullopt;
        fields[static_cast<std::size_t>(count++)] = *value;
    }
    if (count != kTimeFields)
        return std::nullopt;
    const auto [minutes, seconds, frames] = fields;
    // The lower bounds matter because decimalInteger accepts a minus sign.
    if (minutes < 0 || minutes > kMaximumMinutes || seconds < 0 || seconds > kMaximumSeconds
        || frames < 0 || frames > kMaximumFrames)
        return std::nullopt;
    // "03:25:40" is (3 * 60 + 25) * 75 + 40 = 15415 frames. The largest accepted time is about 4.5
    // * 10^9 frames, which needs 64 bits.
    return (minutes * 60 + seconds) * VeskCueIndex::kFramesPerSecond + frames;
}

} // namespace vesk::VeskCueLineSyntax
