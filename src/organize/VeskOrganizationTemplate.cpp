/*
 * Turns a naming pattern and one track record into a relative path by filling in tokens, cutting
 * the text at slashes and sanitizing each piece. Track numbers are gathered separately for a whole
 * list of records, and only for patterns that print them; rendering itself uses the number already
 * in its record.
 */
#include "VeskOrganizationTemplate.h"

#include "VeskPathComponent.h"
#include "core/VeskGraphemeCursor.h"
#include "library/LibraryTrackRecord.h"

#include <QStringList>

#include <array>
#include <utility>

namespace vesk {

namespace {

constexpr qsizetype kPatternCharacterLimit = 4096;

QString firstCharacters(const QString& text, qsizetype limit)
{
    // A character takes at least one UTF-16 unit, so text this short cannot exceed the limit and
    // needs no walk.
    if (text.size() <= limit)
        return text;
    // Stepping by whole graphemes keeps the cut from splitting a surrogate pair or a combining
    // sequence.
    VeskGraphemeCursor cursor(text);
    for (qsizetype n = 0; n < limit && !cursor.atEnd(); ++n)
        cursor.advance();
    return text.left(cursor.position());
}

QString decimal(const LibraryOptionalInteger& value, const QString& absent)
{
    return value ? QString::number(*value) : absent;
}

} // namespace

QString renderTemplate(const QString& pattern, const LibraryTrackRecord& record, const VeskTargetNameRules& rules)
{
    QString text = firstCharacters(pattern, kPatternCharacterLimit);
    // A missing number counts as 0, so the padded token gives "00"; 7 gives "07" and 123 stays
    // "123".
    const qint64 track = record.trackNumber ? *record.trackNumber : 0;
    // {albumartist} goes before {artist}, {track:02} before {track}: neither
    // token is a substring of the other, so the order only matters for
    // values that spell a token themselves.
    const std::array<std::pair<QLatin1String, QString>, 9> tokens{{
        {QLatin1String("{albumartist}"),
            record.albumArtist ? *record.albumArtist : record.artist},
        {QLatin1String("{artist}"), record.artist},
        {QLatin1String("{album}"), record.album},
        {QLatin1String("{title}"), record.title},
        {QLatin1String("{genre}"), record.genre},
        {QLatin1String("{year}"), decimal(record.year, QStringLiteral("Unknown Year"))},
        {QLatin1String("{disc}"), decimal(record.discNumber, QStringLiteral("1"))},
        {QLatin1String("{track:02}"), QStringLiteral("%1").arg(track, 2, 10, QLatin1Char('0'))},
        {QLatin1String("{track}"), QString::number(track)},
    }};
    for (const auto& [token, value] : tokens) {
        // Values are sanitized before the split below, so that a slash in a title cannot make a
        // folder.
        if (text.contains(token))
            text.replace(token, sanitizePathComponent(value, rules));
    }
    QStringList pieces;
    const QStringList raw = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    pieces.reserve(raw.size());
    // A piece can mix literal text with several values, so it is checked again as a whole.
    for (const QString& piece : raw)
        pieces.append(sanitizePathComponent(piece, rules));
    // A pattern that is empty or only slashes leaves no pieces; "/a//b/" gives "a/b".
    return pieces.isEmpty() ? QStringLiteral("Unknown") : pieces.join(QLatin1Char('/'));
}

AlbumTrackNumbers organizationTrackNumbers(const QList<LibraryTrackRecord>& records, qsizetype count,
    const QString& pattern, std::stop_token stop)
{
    // Both spellings are tested because "{track:02}" does not contain "{track}".
    const bool usesTrackNumber
        = pattern.contains(QLatin1String("{track}")) || pattern.contains(QLatin1String("{track:02}"));
    return usesTrackNumber ? AlbumTrackNumbers::read(records, count, stop) : AlbumTrackNumbers();
}

} // namespace vesk
