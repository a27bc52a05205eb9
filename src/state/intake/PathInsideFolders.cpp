/*
 * Climbs from the path's parent towards the root with one set lookup per level, so the cost grows
 * with the depth and not with the number of folders.
 */
#include "state/intake/PathInsideFolders.h"

#include "core/VeskPaths.h"

namespace vesk {

bool pathIsInsideAnyFolder(const QString& path, const QSet<QString>& folderPaths)
{
    if (folderPaths.isEmpty())
        return false;
    if (folderPaths.contains(QStringLiteral("/")))
        return path.startsWith(QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    QString candidate = VeskPaths::parentFolderPath(path);
    while (!candidate.isEmpty()) {
        if (folderPaths.contains(candidate))
            return true;
        if (candidate == QLatin1String("/"))
            return false;
        const QString parent = VeskPaths::parentFolderPath(candidate);
        // A parent equal to its child would keep the loop running forever.
        if (parent == candidate)
            return false;
        candidate = parent;
    }
    return false;
}

} // namespace vesk
