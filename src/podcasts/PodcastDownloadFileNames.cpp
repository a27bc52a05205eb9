/*
 * Turns an episode's title, id and media address into a file name, and reads such a name back into
 * its id hash and extension. Building cleans and shortens the title, then appends the hash;
 * parsing works from the end of the name, because the title part may itself hold dashes and dots.
 * Both directions rest on the same extension check and fixed hash width, so a change to one must
 * be matched in the other.
 */
#include "PodcastDownloadFileNames.h"

#include <core/VeskGraphemeCursor.h>
#include <core/VeskText.h>

#include <QFileInfo>
#include <QStringList>

namespace vesk::PodcastDownloadFileNames {

namespace {

bool isSeparator(char32_t codePoint)
{
    if (codePoint == U'/' || codePoint == U'\\' || codePoint == U':')
        return true;
    // Line breaks and the control and format characters.
    if (codePoint == U'\n' || codePoint == U'\r' || codePoint == 0x0B || codePoint == 0x0C || codePoint == 0x85
        || codePoint == 0x2028 || codePoint == 0x2029)
        return true;
    // Tabs are caught here as control characters. U+2028 and U+2029 belong to neither category,
    // which is why the list above names them.
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isAlphanumeric(char32_t codePoint)
{
    // Marks count, so an accent stored as its own code point passes. Dots, slashes, dashes and
    // blanks fall to the default, so an accepted extension cannot add a path step or a second dot.
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The first `maximumCharacters` characters of `text` that fit in
// `maximumBytes` of UTF-8, never splitting a character.
QString prefixWithin(const QString& text, qsizetype maximumCharacters, qsizetype maximumBytes)
{
    VeskGraphemeCursor cursor(text);
    qsizetype characters = 0;
    qsizetype bytes = 0;
    while (!cursor.atEnd() && characters < maximumCharacters) {
        const qsizetype size = VeskText::utf8ByteCount(cursor.current());
        // The size is tested before the character is taken. With a limit of 200 bytes, 66
        // three-byte characters fill 198 and the next would make 201, so the cut comes after 66
        // although 96 characters are allowed.
        if (bytes + size > maximumBytes)
            break;
        bytes += size;
        ++characters;
        cursor.advance();
    }
    return text.left(cursor.position());
}

} // namespace

QString sanitizedPathExtension(const QString& extension)
{
    const QString lowered = extension.toLower();
    // Measured after lower-casing, which can change the number of bytes.
    if (lowered.isEmpty() || VeskText::utf8ByteCount(lowered) > 12)
        return QString();
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (!isAlphanumeric(codePoint))
            return QString();
    }
    return lowered;
}

namespace {

const char* const kFallbackExtension = "audio";
// Used both to choose an extension and to recognize one later. A new extension must pass
// sanitizedPathExtension unchanged, or parseEpisodeFileName will reject the files named with it.
const std::pair<const char*, const char*> kKnownMimeTypes[] = {
    {"audio/mpeg", "mp3"}, {"audio/mp3", "mp3"}, {"audio/mp4", "m4a"}, {"audio/x-m4a", "m4a"},
    {"audio/aac", "aac"}, {"audio/flac", "flac"}, {"audio/x-flac", "flac"}, {"audio/ogg", "ogg"},
    {"application/ogg", "ogg"}, {"audio/wav", "wav"}, {"audio/x-wav", "wav"},
};

bool isLowerHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

QString fileExtension(const std::optional<QString>& mimeType)
{
    if (!mimeType)
        return QString::fromLatin1(kFallbackExtension);
    const QString type = mimeType->toLower();
    // The whole string must match, so a type that still carries parameters gets the fallback;
    // callers strip them first.
    for (const auto& [name, extension] : kKnownMimeTypes) {
        if (type == QLatin1String(name))
            return QString::fromLatin1(extension);
    }
    return QString::fromLatin1(kFallbackExtension);
}

QString downloadFileBaseName(const QString& title)
{
    QStringList pieces;
    QString piece;
    for (const char32_t codePoint : title.toUcs4()) {
        if (isSeparator(codePoint)) {
            // Empty pieces are dropped, so a run of separators yields one blank. Blanks in the
            // title itself are kept: "AC/DC: Live" gives "AC", "DC" and " Live", joined with two
            // blanks before "Live".
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
            continue;
        }
        piece.append(QString::fromUcs4(&codePoint, 1));
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    QString name = VeskText::trimmed(pieces.join(QLatin1Char(' ')));
    if (name.isEmpty())
        name = QStringLiteral("Podcast Episode");
    return prefixWithin(name, kMaximumBaseNameCharacters, kMaximumBaseNameUTF8Bytes);
}

QString fnv1a64Hex(const QString& text)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        // The cast through quint8 keeps bytes above 127 from being sign-extended into the upper
        // bits where char is signed. The multiplication wraps modulo 2^64, as the hash requires.
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    // Zero padding keeps the width at 16, which parseEpisodeFileName counts on.
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

QString mediaExtension(const QUrl& mediaURL)
{
    // Only the path is read, so "/ep.MP3?x=1" gives "mp3".
    return sanitizedPathExtension(QFileInfo(mediaURL.path()).suffix());
}

QString downloadFileName(const QString& title, const QString& episodeID, const QString& extension)
{
    // The longest name is 200 + 1 + 16 + 1 + 12 = 230 bytes when the extension is sanitized.
    QString name = downloadFileBaseName(title) + QLatin1Char('-') + fnv1a64Hex(episodeID);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

std::optional<EpisodeFileName> parseEpisodeFileName(const QString& fileName)
{
    // Vesk's own temporary files beside the episodes.
    if (fileName.startsWith(QLatin1String(".vesk-")))
        return std::nullopt;
    // A download always has an extension: the address's or the MIME type's.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.mid(dot + 1);
    // Comparing with the sanitized form also rejects upper case, which a download never writes.
    if (extension.isEmpty() || sanitizedPathExtension(extension) != extension)
        return std::nullopt;
    // A base name of at least one character, a dash, 16 hexadecimal digits.
    constexpr qsizetype kHashDigits = 16;
    const QStringView stem = QStringView(fileName).left(dot);
    // The least stem is 1 + 1 + 16 = 18 characters, and its dash then stands at index 18 - 16 - 1
    // = 1. The size test comes first so that the index cannot be negative.
    if (stem.size() < kHashDigits + 2 || stem[stem.size() - kHashDigits - 1] != QLatin1Char('-'))
        return std::nullopt;
    const QStringView hash = stem.right(kHashDigits);
    if (!std::all_of(hash.begin(), hash.end(), isLowerHexDigit))
        return std::nullopt;
    return EpisodeFileName{hash.toString(), extension};
}

bool isExtensionOfDownload(const QUrl& mediaURL, const QString& extension)
{
    // An extension in the address settles the matter alone, as it does when the file is named.
    if (const QString own = mediaExtension(mediaURL); !own.isEmpty())
        return extension == own;
    // The fallback is not in the table, so it needs its own test.
    if (extension == QLatin1String(kFallbackExtension))
        return true;
    return std::any_of(std::begin(kKnownMimeTypes), std::end(kKnownMimeTypes),
        [&](const auto& known) { return extension == QLatin1String(known.second); });
}

} // namespace vesk::PodcastDownloadFileNames
