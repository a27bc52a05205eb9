/*
 * Turns a track into the query and the hints of one online search, or into nothing when its texts
 * are too poor to search with. Term, title and folder names pass through the same normalization,
 * so they are later compared in one form. The hints come from position in the path alone: for
 * /Music/Queen/Jazz/a.mp3 the album hint is "jazz" and the artist hint "queen".
 */
#include "ArtworkSearchCandidate.h"

#include "ArtworkSearchText.h"

#include "core/VeskText.h"

#include <QFileInfo>

#include <algorithm>

namespace vesk {

namespace {

const QSet<QString>& genericFolderNames()
{
    // Names are looked up after normalization, so entries must be lower-case, without accents and
    // with single spaces; "Músicas" is caught by "musicas", while an entry written with the accent
    // would never match.
    static const QSet<QString> names{QStringLiteral("album"), QStringLiteral("albums"), QStringLiteral("audio"),
        QStringLiteral("audios"), QStringLiteral("desktop"), QStringLiteral("document"), QStringLiteral("documents"),
        QStringLiteral("download"), QStringLiteral("downloads"), QStringLiteral("final"), QStringLiteral("library"),
        QStringLiteral("music"), QStringLiteral("musica"), QStringLiteral("musicas"), QStringLiteral("playlist"),
        QStringLiteral("playlists"), QStringLiteral("source"), QStringLiteral("sources"), QStringLiteral("song"),
        QStringLiteral("songs"), QStringLiteral("temp"), QStringLiteral("tmp"), QStringLiteral("track"),
        QStringLiteral("tracks"), QStringLiteral("unknown"), QStringLiteral("untitled"), QStringLiteral("various"),
        QStringLiteral("various artists")};
    return names;
}

bool isAllNumeric(const QString& token)
{
    const QList<uint> codePoints = token.toUcs4();
    return std::all_of(codePoints.begin(), codePoints.end(), [](uint c) { return VeskText::isNumeric(char32_t(c)); });
}

QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0 counts as no parent, so "/a.mp3" gives no folder, and "/Music/a.mp3"
    // gives "/Music" but nothing above it.
    return slash <= 0 ? QString() : path.left(slash);
}

} // namespace

std::optional<QString> artworkFolderHint(const QString& folderName)
{
    const QString name = VeskText::trimmed(normalizedArtworkSearchText(folderName));
    if (VeskText::graphemeCount(name) < 3)
        return std::nullopt;
    const QSet<QString> tokens = artworkSearchTokens(name);
    // A name of stop words alone, such as "The", is long enough but has no tokens to match with.
    if (tokens.isEmpty() || genericFolderNames().contains(name))
        return std::nullopt;
    // One token that is not a number is enough: "1989 deluxe" is kept whole, "2019 12" is refused.
    for (const QString& token : tokens) {
        if (!isAllNumeric(token))
            return name;
    }
    return std::nullopt;
}

std::optional<ArtworkSearchCandidate> ArtworkSearchCandidate::make(const Track& track)
{
    const QString term = VeskText::trimmed(normalizedArtworkSearchText(track.artworkSearchTerm));
    const QString title = VeskText::trimmed(normalizedArtworkSearchText(track.title));
    const qsizetype termLength = VeskText::graphemeCount(term);
    if (termLength <= 1 && VeskText::graphemeCount(title) <= 1)
        return std::nullopt;

    ArtworkSearchCandidate candidate;
    const QString folder = parentPath(track.url.isLocalFile() ? track.url.toLocalFile() : track.url.path());
    if (!folder.isEmpty()) {
        candidate.albumHint = artworkFolderHint(lastPathComponent(folder));
        const QString above = parentPath(folder);
        if (!above.isEmpty())
            candidate.artistHint = artworkFolderHint(lastPathComponent(above));
    }
    candidate.titleTokens = artworkSearchTokens(title);
    // Matching needs a shared title word, so a good search term cannot make up for a title without
    // tokens.
    if (candidate.titleTokens.isEmpty())
        return std::nullopt;
    // The track's own search term goes first; the title stands in only when the term has fewer
    // than two characters.
    candidate.queryTerm = termLength > 1 ? term : title;
    // Only the query is cut, perhaps inside a word; the title and its tokens stay whole for
    // judging the answers.
    if (VeskText::graphemeCount(candidate.queryTerm) > kMaxTermCharacters)
        candidate.queryTerm = VeskText::prefixGraphemes(candidate.queryTerm, kMaxTermCharacters);
    if (VeskText::graphemeCount(candidate.queryTerm) < 2)
        return std::nullopt;
    candidate.title = title;
    return candidate;
}

} // namespace vesk
