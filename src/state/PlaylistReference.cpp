#include "PlaylistReference.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <QDir>

namespace vesk::PlaylistReference {

namespace {

std::optional<QUrl> safeStandardized(const QUrl& url)
{
    const QUrl standardized = VeskPaths::standardizedFileURL(url);
    if (!VeskPaths::isSafeLocalFileURL(standardized))
        return std::nullopt;
    return standardized;
}

// A "file://" URL names this machine only with no host or "localhost";
// anything else is another machine's file, which is never opened here.
std::optional<QUrl> resolveFileURL(QUrl url)
{
    const QString host = url.host();
    if (!host.isEmpty()) {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        url.setHost(QString());
    }
    return safeStandardized(url);
}

} // namespace

std::optional<QUrl> resolve(QStringView reference, const QString& folderPath)
{
    const QString trimmed = VeskText::trimmed(reference.toString());
    if (trimmed.isEmpty() || VeskText::utf8ByteCount(trimmed) > kMaxReferenceUTF8Bytes)
        return std::nullopt;
    if (trimmed.contains(QChar(u'\0')))
        return std::nullopt;

    if (trimmed.contains(QLatin1String("://"))) {
        const QUrl url(trimmed, QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 && url.isLocalFile())
                return resolveFileURL(url);
            return std::nullopt;
        }
    }

    const QString path = trimmed.startsWith(QLatin1Char('/')) ? trimmed : folderPath + QLatin1Char('/') + trimmed;
    // Cleaned before it becomes a URL: a path that begins with "//" would
    // otherwise be read as the name of another host.
    return safeStandardized(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

bool isWithinLineLimit(const QString& trimmedLine)
{
    return VeskText::hasAtMostGraphemes(trimmedLine, kMaxLineCharacters);
}

} // namespace vesk::PlaylistReference
