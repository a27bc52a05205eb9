/*
 * Brings texts to a common form, splits them into words and scores how alike two of them are.
 * Tokens and similarity both start from the normalized form, so callers may pass raw or already
 * normalized text. Lengths are counted in graphemes, while characters are classified by whole code
 * points, so letters outside the basic plane are not split.
 */
#include "ArtworkSearchText.h"

#include "core/VeskText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>


#include <algorithm>
#include <string>

namespace vesk {

namespace {

const QSet<QString>& stopWords()
{
    // Compared with normalized pieces, so entries must be in lower case and without accents. Words
    // of one character need no entry, because the length check drops them.
    static const QSet<QString> words{QStringLiteral("an"), QStringLiteral("and"), QStringLiteral("ao"),
        QStringLiteral("as"), QStringLiteral("da"), QStringLiteral("das"), QStringLiteral("de"), QStringLiteral("del"),
        QStringLiteral("do"), QStringLiteral("dos"), QStringLiteral("el"), QStringLiteral("feat"),
        QStringLiteral("featuring"), QStringLiteral("ft"), QStringLiteral("la"), QStringLiteral("las"),
        QStringLiteral("le"), QStringLiteral("les"), QStringLiteral("live"), QStringLiteral("mix"),
        QStringLiteral("of"), QStringLiteral("official"), QStringLiteral("os"), QStringLiteral("remaster"),
        QStringLiteral("remastered"), QStringLiteral("the"), QStringLiteral("um"), QStringLiteral("uma"),
        QStringLiteral("un"), QStringLiteral("una"), QStringLiteral("version"), QStringLiteral("video")};
    return words;
}

// Full case folding (ß folds to ss), with the default rules rather than a
// locale's, so a term folds the same everywhere.
QString caseFolded(const QString& text)
{
    if (text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // Full folding at most triples a string's length.
    std::u16string folded(std::size_t(text.size()) * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // The returned length leaves out the terminating zero, for which the buffer has its one extra
    // unit.
    const int32_t length = u_strFoldCase(folded.data(), int32_t(folded.size()), source, int32_t(text.size()),
        U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    return QString(reinterpret_cast<const QChar*>(folded.data()), length);
}

// Decomposes and drops the non-spacing marks, so "é" and "e" are one letter.
QString withoutDiacritics(const QString& text)
{
    // Form D splits "é" into "e" and a combining accent, which can then be dropped; form C
    // afterwards rejoins what else was split, such as Hangul syllables.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QList<uint> codePoints = decomposed.toUcs4();
    codePoints.removeIf([](uint c) { return u_charType(UChar32(c)) == U_NON_SPACING_MARK; });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), codePoints.size())
        .normalized(QString::NormalizationForm_C);
}

bool isWordCharacter(char32_t codePoint)
{
    // Marks count as part of a word because spacing marks survive the removal of diacritics and
    // would otherwise break words of some scripts apart.
    return (U_GET_GC_MASK(UChar32(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

QString normalizedArtworkSearchText(const QString& text)
{
    // Folding goes first because it can add marks: "İ" folds to "i" with a combining dot, which
    // the removal then takes away.
    QString folded = withoutDiacritics(caseFolded(text));
    folded.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
    folded = folded.toLower();

    std::u32string words;
    words.reserve(std::size_t(folded.size()));
    bool inGap = false;
    for (const uint codePoint : folded.toUcs4()) {
        if (isWordCharacter(char32_t(codePoint))) {
            words.push_back(char32_t(codePoint));
            inGap = false;
        } else if (!inGap) {
            // Only the first character of a gap writes a space, so "rock & roll" becomes "rock
            // roll"; a gap at either end leaves one space for the final trim.
            words.push_back(U' ');
            inGap = true;
        }
    }
    return VeskText::trimmed(QString::fromUcs4(words.data(), qsizetype(words.size())));
}

QSet<QString> artworkSearchTokens(const QString& text)
{
    QSet<QString> tokens;
    const QString normalized = normalizedArtworkSearchText(text);
    for (const QString& piece : normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Separators can leave nothing to keep: "R.E.M." splits into three single letters and
        // yields no tokens.
        if (VeskText::graphemeCount(piece) >= 2 && !stopWords().contains(piece))
            tokens.insert(piece);
    }
    return tokens;
}

double artworkTextSimilarity(const QString& a, const QString& b)
{
    const QString left = normalizedArtworkSearchText(a);
    const QString right = normalizedArtworkSearchText(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    if (left == right)
        return 1;
    // Containment goes by characters, not words, so "art" and "heart" also score 0.88. The check
    // for empty texts must come before it, since every string contains the empty one.
    if (left.contains(right) || right.contains(left))
        return 0.88;
    const QSet<QString> leftTokens = artworkSearchTokens(left);
    const QSet<QString> rightTokens = artworkSearchTokens(right);
    if (leftTokens.isEmpty() || rightTokens.isEmpty())
        return 0;
    const qsizetype shared = QSet<QString>(leftTokens).intersect(rightTokens).size();
    // Dividing by the smaller set keeps extra words on one side from lowering the score: "hello
    // world again" and "world hello there friend" share 2 of 3, about 0.67.
    return double(shared) / double(std::min(leftTokens.size(), rightTokens.size()));
}

} // namespace vesk
