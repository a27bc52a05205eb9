/*
 * Turns free text into names that a target file system accepts. sanitizePathComponent replaces
 * characters, trims and then cuts, while fittedFileName only cuts a given stem to leave room for
 * its extension and a conflict suffix. Both shorten through truncatedToCharacterLimits, so that no
 * user-perceived character is split, and chop the end again where the target's rules ask for it.
 */
#include "VeskPathComponent.h"

#include "core/VeskGraphemeCursor.h"

#include <QList>
#include <QStringView>

namespace vesk {

namespace {

bool isReplacedEverywhere(char32_t c)
{
    if (c == U'/' || c == U':' || c == U'\\')
        return true;
    // Format characters include the zero-width joiner, so a joined emoji comes apart with "-"
    // between its parts.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isRefusedOnTarget(char32_t c)
{
    return c == U'"' || c == U'*' || c == U'<' || c == U'>' || c == U'?' || c == U'|';
}

// Removes trailing dots and blanks, which FAT-like targets drop or refuse.
void chopTrailingDotsAndBlanks(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1).isSpace()))
        --end;
    text.truncate(end);
}

bool isUnusable(const QString& text)
{
    return text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..");
}

} // namespace

QString truncatedToCharacterLimits(const QString& text, qsizetype utf16Limit, qsizetype utf8Limit)
{
    if (text.size() <= utf16Limit && text.toUtf8().size() <= utf8Limit)
        return text;
    VeskGraphemeCursor cursor(text);
    qsizetype bytes = 0;
    qsizetype keep = 0;
    // Both totals only grow, so the first character past a limit ends the search. With a limit of
    // 200 bytes and three-byte characters, 66 take 198 bytes and the 67th would make 201, so 66
    // are kept.
    while (!cursor.atEnd()) {
        if (cursor.end() > utf16Limit)
            break;
        bytes += cursor.current().toUtf8().size();
        if (bytes > utf8Limit)
            break;
        keep = cursor.end();
        cursor.advance();
    }
    return text.left(keep);
}

QString sanitizePathComponent(const QString& text, const VeskTargetNameRules& rules)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString replaced;
    replaced.reserve(composed.size());
    const QList<uint> codePoints = composed.toUcs4();
    for (const uint c : codePoints) {
        const char32_t cp = static_cast<char32_t>(c);
        if (isReplacedEverywhere(cp) || (rules.refusesCharacters && isRefusedOnTarget(cp)))
            replaced.append(QLatin1Char('-'));
        else
            replaced.append(QString::fromUcs4(&cp, 1));
    }
    // Trimming follows replacing, so a tab at the end has already become "-" and stays.
    QString result = replaced.trimmed();
    if (rules.refusesCharacters)
        chopTrailingDotsAndBlanks(result);
    if (isUnusable(result))
        return QStringLiteral("Unknown");
    result = truncatedToCharacterLimits(result, kPathComponentUTF16Limit, kPathComponentUTF8Limit);
    // A cut may leave a trailing dot or blank, which such a target refuses.
    if (rules.refusesCharacters)
        chopTrailingDotsAndBlanks(result);
    return isUnusable(result) ? QStringLiteral("Unknown") : result;
}

QString fittedFileName(const QString& stem, const QString& extension, const VeskTargetNameRules& rules)
{
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // For "flac" the suffix takes 5 bytes, which leaves 255 - 37 - 5 = 213 for the stem.
    const qsizetype room = kFileNameByteLimit - kConflictSuffixReserve - suffix.toUtf8().size();
    if (room < 1)
        return {};
    QString cut = truncatedToCharacterLimits(stem, kPathComponentUTF16Limit, room);
    if (rules.refusesCharacters)
        chopTrailingDotsAndBlanks(cut);
    if (cut.isEmpty())
        return {};
    return cut + suffix;
}

} // namespace vesk
