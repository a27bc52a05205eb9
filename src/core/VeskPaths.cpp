/*
 * Turns file URLs and paths into one standard text form, splits them and checks them, without
 * asking the disk. The URL functions build on standardizedLocalPath() and path(), so equal
 * locations spelled differently come out as the same string.
 */
#include "VeskPaths.h"

#include "VeskText.h"

#include <QDir>

namespace vesk::VeskPaths {

QString standardizedLocalPath(const QString& localPath)
{
    // For "/../../a" the loop below cuts three characters per pass: "/../a", then "/a".
    QString cleaned = QDir::cleanPath(localPath);
    // cleanPath keeps ".." components that climb above the root; on an
    // absolute path they name the root itself.
    while (cleaned.startsWith(QLatin1String("/../")))
        cleaned.remove(0, 3);
    if (cleaned == QLatin1String("/.."))
        cleaned = QStringLiteral("/");
    return cleaned;
}

QUrl standardizedFileURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments);
    QUrl standardized = url;
    // Read decoded and set as decoded, so a "%" in a file name stays a plain character and is not
    // taken for an escape.
    standardized.setPath(standardizedLocalPath(url.path(QUrl::FullyDecoded)), QUrl::DecodedMode);
    return standardized;
}

QString path(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
}

QString standardizedPath(const QUrl& url)
{
    return path(standardizedFileURL(url));
}

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return QString();
    // For "/a/b/" `end` is 4 and the slash is found at 2, which gives "b". Without a slash the
    // result is -1, and the name starts at 0.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString parentFolderPath(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    // The empty path is kept out because lastIndexOf() reads -1 as a start from the last
    // character.
    const qsizetype slash = end > 0 ? path.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    // Drops repeated slashes before the name: "/a//b" gives "/a", not "/a/".
    qsizetype parentEnd = slash;
    while (parentEnd > 1 && path.at(parentEnd - 1) == QLatin1Char('/'))
        --parentEnd;
    return path.left(parentEnd);
}

// Up to 1365 units (4095 bytes at most) pass without a count; from 1366 on the real UTF-8 length
// decides.
bool isSafeLocalPath(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0')))
        return false;
    // UTF-8 takes at most three bytes per UTF-16 unit: most paths need no count.
    return path.size() * 3 <= kMaxSafePathUTF8Bytes || VeskText::utf8ByteCount(path) <= kMaxSafePathUTF8Bytes;
}

bool isSafeLocalFileURL(const QUrl& url)
{
    return url.isLocalFile() && url.host().isEmpty() && isSafeLocalPath(path(url));
}

} // namespace vesk::VeskPaths
