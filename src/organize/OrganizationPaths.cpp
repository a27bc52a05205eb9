/*
 * Joins, splits and compares paths purely as text, without looking at the disk, so symbolic links
 * are not resolved.
 */
#include "OrganizationPaths.h"

#include <QDir>

namespace vesk::OrganizationPaths {

QString joined(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString folderOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // A bare name such as "a.flac" has no folder and gives the empty text, which joined() turns
    // back into the name alone.
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

std::optional<QString> relativeBelow(const QString& path, const QString& root)
{
    const QString candidate = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(root);
    if (candidate == base)
        return QString();
    // Only "/" itself ends with the separator once cleaned.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // With an empty root the prefix would be "/" and match every absolute path, so it is refused.
    // The separator in the prefix keeps "/rx/a" from counting as below "/r".
    if (base.isEmpty() || !candidate.startsWith(prefix))
        return std::nullopt;
    return candidate.mid(prefix.size());
}

} // namespace vesk::OrganizationPaths
