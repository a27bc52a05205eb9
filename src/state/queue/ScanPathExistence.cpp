/*
 * Turns one stat of the path into two flags; any failure, a denied folder included, counts as
 * nothing there.
 */
#include "state/queue/ScanPathExistence.h"

#include <QFile>

#include <sys/stat.h>

namespace vesk {

ScanPathExistence scanPathExistence(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, S_ISDIR(status.st_mode)};
}

} // namespace vesk
