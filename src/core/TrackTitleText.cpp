#include "TrackTitleText.h"

#include "VeskGraphemeCursor.h"
#include "VeskPaths.h"
#include "VeskText.h"
#include "VeskURLHelpers.h"

namespace vesk::TrackTitleText {

namespace {

constexpr qsizetype kMaxTrackNumberCharacters = 3;

bool isWhiteSpace(const VeskGraphemeCursor& cursor)
{
    return VeskText::isWhiteSpace(cursor.firstCodePoint());
}

bool isNumeric(const VeskGraphemeCursor& cursor)
{
    return VeskText::isNumeric(cursor.firstCodePoint());
}

// Skips characters while `skip` holds; the position of the first other
// character, or nothing when the text ends first.
template <typename Predicate>
std::optional<qsizetype> firstPositionAfter(VeskGraphemeCursor& cursor, Predicate skip)
{
    while (!cursor.atEnd() && skip(cursor))
        cursor.advance();
    if (cursor.atEnd())
        return std::nullopt;
    return cursor.position();
}

bool isNoise(QStringView inner)
{
    static const QLatin1String kNoiseWords[] = {
        QLatin1String("official"), QLatin1String("lyric"), QLatin1String("audio"),
        QLatin1String("video"), QLatin1String("remaster"), QLatin1String("live"),
    };
    const QString lowered = inner.toString().toLower();
    for (const QLatin1String word : kNoiseWords) {
        if (lowered.contains(word))
            return true;
    }
    return false;
}

// The scan shared by the two segment removals. `keepSegment` decides, from the
// inner text of a closed segment, whether it stays as written.
template <typename KeepSegment>
QString removingSegments(const QString& text, QChar open, QChar close, KeepSegment keepSegment)
{
    QString result;
    result.reserve(text.size());
    // Once a search for `close` has failed, no later one can succeed: the
    // remaining `open` characters are copied without searching again, which
    // keeps the scan linear.
    bool closeAhead = true;
    VeskGraphemeCursor cursor(text);
    while (!cursor.atEnd()) {
        if (!cursor.is(open) || !closeAhead) {
            result += cursor.current();
            cursor.advance();
            continue;
        }
        const qsizetype openStart = cursor.position();
        const qsizetype innerStart = cursor.end();
        cursor.advance();
        while (!cursor.atEnd() && !cursor.is(close))
            cursor.advance();
        if (cursor.atEnd()) {
            closeAhead = false;
            result += open;
            cursor.seek(innerStart);
            continue;
        }
        const QStringView inner = QStringView(text).mid(innerStart, cursor.position() - innerStart);
        if (keepSegment(inner))
            result += QStringView(text).mid(openStart, cursor.end() - openStart);
        else
            result += QLatin1Char(' ');
        cursor.advance();
    }
    return result;
}

// The base name of a file: its last path component without the extension, or
// the whole component when that would leave nothing.
QString baseName(const QString& path)
{
    const QString component = VeskPaths::lastPathComponent(path);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return component;
    return component.left(dot);
}

} // namespace

std::optional<qsizetype> leadingTrackNumberEnd(const QString& text)
{
    VeskGraphemeCursor cursor(text);
    qsizetype numberLength = 0;
    bool startsWithZero = false;
    while (!cursor.atEnd() && numberLength < kMaxTrackNumberCharacters && isNumeric(cursor)) {
        if (numberLength == 0)
            startsWithZero = cursor.is(QLatin1Char('0'));
        ++numberLength;
        cursor.advance();
    }
    if (numberLength == 0 || cursor.atEnd())
        return std::nullopt;

    const qsizetype afterNumber = cursor.position();
    const bool blankAfterNumber = isWhiteSpace(cursor);
    const bool underscoreAfterNumber = cursor.is(QLatin1Char('_'));
    while (!cursor.atEnd() && isWhiteSpace(cursor))
        cursor.advance();

    if (cursor.is(QLatin1Char('-')) || cursor.is(QLatin1Char('.'))) {
        return firstPositionAfter(cursor, [](const VeskGraphemeCursor& c) {
            return isWhiteSpace(c) || c.is(QLatin1Char('-')) || c.is(QLatin1Char('.')) || c.is(QLatin1Char('_'));
        });
    }

    // Without a separator only a zero-padded number counts, so that titles
    // such as "7 Seconds" or "12 Angry Men" keep their number.
    if (numberLength < 2 || !startsWithZero)
        return std::nullopt;
    if (underscoreAfterNumber) {
        cursor.seek(afterNumber);
        return firstPositionAfter(cursor, [](const VeskGraphemeCursor& c) {
            return isWhiteSpace(c) || c.is(QLatin1Char('_'));
        });
    }
    if (blankAfterNumber && !cursor.atEnd())
        return cursor.position();
    return std::nullopt;
}

std::optional<int> leadingTrackNumber(const QString& text)
{
    if (!leadingTrackNumberEnd(text))
        return std::nullopt;
    int value = 0;
    int digits = 0;
    for (const char32_t codePoint : QStringView(text).left(2 * kMaxTrackNumberCharacters + 2).toUcs4()) {
        const int digit = QChar::digitValue(codePoint);
        if (digit < 0)
            break;
        value = value * 10 + digit;
        if (++digits > kMaxTrackNumberCharacters)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

std::optional<int> leadingTrackNumberOfPath(const QString& path)
{
    return leadingTrackNumber(baseName(path));
}

namespace {

// Whether collapsing leaves `text` as it is: ASCII (a character a grapheme,
// save CR LF) whose only white space is single spaces.
bool hasNothingToCollapse(QStringView text)
{
    bool afterSpace = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80 || (unit >= u'\t' && unit <= u'\r'))
            return false;
        const bool space = unit == u' ';
        if (space && afterSpace)
            return false;
        afterSpace = space;
    }
    return true;
}

} // namespace

QString collapsingWhitespace(const QString& text)
{
    if (hasNothingToCollapse(text))
        return text;
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (VeskGraphemeCursor cursor(text); !cursor.atEnd(); cursor.advance()) {
        if (isWhiteSpace(cursor)) {
            if (!inRun)
                result += QLatin1Char(' ');
            inRun = true;
        } else {
            result += cursor.current();
            inRun = false;
        }
    }
    return result;
}

QString removingDelimitedSegments(const QString& text, QChar open, QChar close)
{
    return removingSegments(text, open, close, [](QStringView) { return false; });
}

QString removingNoiseParentheticals(const QString& text, QChar open, QChar close)
{
    return removingSegments(text, open, close, [](QStringView inner) { return !isNoise(inner); });
}

QString artworkSearchTerm(const QString& title)
{
    const QString withoutBrackets = removingDelimitedSegments(title, QLatin1Char('['), QLatin1Char(']'));
    const QString withoutNoise = removingNoiseParentheticals(withoutBrackets, QLatin1Char('('), QLatin1Char(')'));
    return VeskText::trimmed(collapsingWhitespace(withoutNoise));
}

QString displayTitle(const QUrl& fileURL)
{
    return displayTitleOfPath(VeskPaths::path(fileURL));
}

QString displayTitleOfPath(const QString& path)
{
    const QString base = baseName(path);
    QString name = VeskText::trimmed(base);
    if (const auto numberEnd = leadingTrackNumberEnd(name))
        name = suffixSubstring(name, *numberEnd);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    name = VeskText::trimmed(collapsingWhitespace(name));
    return name.isEmpty() ? base : name;
}

} // namespace vesk::TrackTitleText
