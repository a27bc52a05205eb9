/*
 * Turns one written reference into a standardized local path, or nothing. Text is trimmed and
 * limited first, then taken as a URL or as a path. Each accepted form ends in the same
 * standardize-and-test step.
 */
#include "PlaylistReference.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <QUrl>

namespace vesk::PlaylistReference {

namespace {

std::optional<QString> safeStandardized(const QString& path)
{
    QString standardized = VeskPaths::standardizedLocalPath(path);
    // The test runs on the standardized path, since that is the one returned.
    if (!VeskPaths::isSafeLocalPath(standardized))
        return std::nullopt;
    return standardized;
}

// A "file://" URL names this machine only with no host or "localhost";
// anything else is another machine's file, which is never opened here.
std::optional<QString> resolveFileURL(const QUrl& url)
{
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return safeStandardized(path);
}

} // namespace

std::optional<QString> resolve(QStringView reference, const QString& folderPath)
{
    const QString trimmed = VeskText::trimmed(reference.toString());
    if (trimmed.isEmpty() || VeskText::utf8ByteCount(trimmed) > kMaxReferenceUTF8Bytes)
        return std::nullopt;
    if (trimmed.contains(QChar(u'\0')))
        return std::nullopt;

    // Text with "://" that does not parse as a valid URL with a scheme falls through and is tried
    // as a path.
    if (trimmed.contains(QLatin1String("://"))) {
        const QUrl url(trimmed, QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 && url.isLocalFile())
                return resolveFileURL(url);
            return std::nullopt;
        }
    }

    if (trimmed.startsWith(QLatin1Char('/')))
        return safeStandardized(trimmed);
    // With the folder "/m/lists", "../b.mp3" becomes "/m/b.mp3".
    return safeStandardized(folderPath + QLatin1Char('/') + trimmed);
}

bool isWithinLineLimit(const QString& trimmedLine)
{
    return VeskText::hasAtMostGraphemes(trimmedLine, kMaxLineCharacters);
}

} // namespace vesk::PlaylistReference
