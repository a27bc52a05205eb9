/*
 * Turns typed search text into folded terms and optional filters. parse cuts the text to its
 * limit, splits it at whitespace, folds each token and then sorts it by prefix; a token that fits
 * no prefix becomes a plain text term. Terms accumulate, while a later filter word overwrites an
 * earlier one for the same property.
 */
#include "state/search/PlaylistSearchQuery.h"

#include "core/VeskText.h"
#include "state/search/PlaylistTrackSearchIndex.h"

#include <QStringView>

namespace vesk {

namespace {

QStringList whitespaceSeparatedTokens(const QString& text)
{
    QStringList tokens;
    // -1 means the scan is between tokens; otherwise this is the index where the current token
    // began.
    qsizetype tokenStart = -1;
    for (qsizetype i = 0; i < text.size();) {
        // Decodes a surrogate pair as one code point, so that the whitespace test sees the whole
        // character and the scan steps over both halves. An unpaired surrogate is tested as it
        // stands, with width 1.
        const char32_t codePoint = text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : text.at(i).unicode();
        const qsizetype width = codePoint > 0xFFFF ? 2 : 1;
        if (VeskText::isWhiteSpace(codePoint)) {
            if (tokenStart >= 0)
                tokens.append(text.mid(tokenStart, i - tokenStart));
            tokenStart = -1;
        } else if (tokenStart < 0) {
            tokenStart = i;
        }
        i += width;
    }
    // Text that ends without whitespace still has its last token open.
    if (tokenStart >= 0)
        tokens.append(text.mid(tokenStart));
    return tokens;
}

// The rest of `token` after `prefix`, or none when it does not start with it.
std::optional<QString> afterPrefix(const QString& token, QLatin1String prefix)
{
    if (!token.startsWith(prefix))
        return std::nullopt;
    return token.mid(prefix.size());
}

std::optional<QString> afterAnyPrefix(const QString& token, QLatin1String first, QLatin1String second)
{
    if (auto rest = afterPrefix(token, first))
        return rest;
    return afterPrefix(token, second);
}

// A filter word that names no value requires the property.
bool filterValue(const QString& rest)
{
    // "fav:no" gives false, while "fav:" and "fav:maybe" both give true.
    return parsePlaylistSearchFlag(rest).value_or(true);
}

} // namespace

std::optional<bool> parsePlaylistSearchFlag(const QString& folded)
{
    if (folded.isEmpty() || folded == QLatin1String("1") || folded == QLatin1String("true")
        || folded == QLatin1String("yes") || folded == QLatin1String("on"))
        return true;
    if (folded == QLatin1String("0") || folded == QLatin1String("false") || folded == QLatin1String("no")
        || folded == QLatin1String("off"))
        return false;
    return std::nullopt;
}

PlaylistSearchQuery PlaylistSearchQuery::parse(const QString& text)
{
    PlaylistSearchQuery query;
    const QString limited = VeskText::prefixGraphemes(text, kMaxQueryCharacters);
    for (const QString& rawToken : whitespaceSeparatedTokens(limited)) {
        // Folded before the prefix tests, because the prefixes are lower case: "Artist:ABBA"
        // becomes the artist term "abba".
        const QString token = PlaylistTrackSearchIndex::fold(VeskText::trimmed(rawToken));
        if (token.isEmpty())
            continue;
        // An empty rest fails this test, so a bare "artist:" ends up among the text terms, unlike
        // a bare "fav:", which sets its filter.
        if (auto rest = afterPrefix(token, QLatin1String("artist:")); rest && !rest->isEmpty())
            query.artistTerms.append(*rest);
        else if (auto rest = afterPrefix(token, QLatin1String("album:")); rest && !rest->isEmpty())
            query.albumTerms.append(*rest);
        else if (auto rest = afterPrefix(token, QLatin1String("missing:")))
            query.missingFilter = filterValue(*rest);
        else if (auto rest = afterAnyPrefix(token, QLatin1String("fav:"), QLatin1String("favorite:")))
            query.favoriteFilter = filterValue(*rest);
        else if (auto rest = afterAnyPrefix(token, QLatin1String("upnext:"), QLatin1String("queue:")))
            query.upNextFilter = filterValue(*rest);
        else
            query.textTerms.append(token);
    }
    return query;
}

} // namespace vesk
