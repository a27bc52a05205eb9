#include "fuzz/FuzzSupport.h"

#include "core/VeskPaths.h"
#include "platform/VeskMountTables.h"

#include <QSet>

using namespace vesk;

namespace {

void checkMountPoint(const QString& point)
{
    fuzz::require(VeskPaths::isSafeLocalPath(point), "a mount point is not a safe local path");
    fuzz::require(VeskPaths::standardizedLocalPath(point) == point, "a mount point is not standardized");
}

} // namespace

// The mount table and file-system table readers, over the same bytes: what
// they give are standardized absolute paths (each declared once); a mount
// table compared with itself brings no folder; a declared mount point with
// nothing on it is absent, and one with a file system on it is not.
int veskFuzzMountTables(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QList<VeskMountTables::Mount> mounts = VeskMountTables::parseMountTable(input);
    const QStringList declared = VeskMountTables::parseFileSystemTable(input);
    QSet<QString> mounted;
    QSet<QString> filled;
    for (const VeskMountTables::Mount& mount : mounts) {
        checkMountPoint(mount.mountPoint);
        mounted.insert(mount.mountPoint);
        if (mount.fileSystemType != QLatin1String("autofs"))
            filled.insert(mount.mountPoint);
    }
    for (const QString& point : declared)
        checkMountPoint(point);
    fuzz::require(QSet<QString>(declared.cbegin(), declared.cend()).size() == declared.size(),
        "a mount point is declared twice");
    fuzz::require(VeskMountTables::foldersMountedBetween(mounts, mounts, {QStringLiteral("/")}).isEmpty(),
        "a mount table compared with itself brings a folder");

    const VeskMountTables tables(declared, mounts);
    for (const QString& point : declared)
        if (!mounted.contains(point))
            fuzz::require(tables.isOnAbsentFileSystem(point), "a declared mount point with nothing on it is there");
    for (const QString& point : std::as_const(filled))
        fuzz::require(!tables.isOnAbsentFileSystem(point), "a mounted file system is absent");
    return 0;
}
