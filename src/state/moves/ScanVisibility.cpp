#include "state/moves/ScanVisibility.h"

#include <QStringView>

namespace vesk {

bool scanWalkReachesPath(const QString& path, const QSet<QString>& folderPaths)
{
    if (folderPaths.contains(path))
        return true;
    // From the last component up to the nearest folder of the set.
    qsizetype end = path.size();
    while (end > 0) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
        if (isHiddenEntryName(QStringView(path).sliced(slash + 1, end - slash - 1)))
            return false;
        if (slash < 0)
            return true;
        if (folderPaths.contains(slash == 0 ? QStringLiteral("/") : path.left(slash)))
            return true;
        end = slash;
    }
    return true;
}

} // namespace vesk
