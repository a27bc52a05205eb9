#include "VeskMountTables.h"

#include "core/VeskPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

// What an automounter mounts in place of a file system until it is used;
// the file system itself comes as a mount of its own over it.
const QString kAutomountPlaceholderType = QStringLiteral("autofs");

// The fields of a line, split at spaces and tabs (the tables escape both
// inside a field).
QList<QByteArrayView> fields(QByteArrayView line)
{
    QList<QByteArrayView> parts;
    qsizetype start = -1;
    for (qsizetype at = 0; at <= line.size(); ++at) {
        const bool blank = at == line.size() || line[at] == ' ' || line[at] == '\t';
        if (blank && start >= 0) {
            parts.append(line.sliced(start, at - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = at;
        }
    }
    return parts;
}

QList<QByteArrayView> lines(QByteArrayView text)
{
    QList<QByteArrayView> result;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        result.append(line);
        start = end + 1;
    }
    return result;
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// `field` with each "\ooo" (three octal digits, at most 0377) made the byte
// it stands for; any other backslash stays as it is.
QByteArray unescaped(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            const char a = field[at + 1];
            const char b = field[at + 2];
            const char c = field[at + 3];
            if (isOctalDigit(a) && isOctalDigit(b) && isOctalDigit(c) && a <= '3') {
                bytes.append(char(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                at += 3;
                continue;
            }
        }
        bytes.append(field[at]);
    }
    return bytes;
}

// The mount point a table's field names, standardized; empty when it is no
// absolute path a file system could be mounted on.
QString mountPointOf(QByteArrayView field)
{
    const QString path = QFile::decodeName(unescaped(field));
    if (!path.startsWith(QLatin1Char('/')) || !VeskPaths::isSafeLocalPath(path))
        return QString();
    return VeskPaths::standardizedLocalPath(path);
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder
        || (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == QLatin1Char('/'));
}

bool parseID(QByteArrayView field, qint64& id)
{
    if (field.isEmpty() || field.size() > 18)
        return false;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    id = value;
    return true;
}

} // namespace

QByteArray VeskMountTables::readTable(const QString& path)
{
    // Not a FIFO or a device, which could hold the read up.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content;
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        content += chunk;
        if (content.size() > kMaxTableBytes)
            return {};
    }
    return content;
}

VeskMountTables VeskMountTables::read(const Sources& sources)
{
    return VeskMountTables(parseFileSystemTable(readTable(sources.fileSystemTable)),
        parseMountTable(readTable(sources.mountTable)));
}

QList<VeskMountTables::Mount> VeskMountTables::parseMountTable(QByteArrayView text)
{
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // mount's id, its parent's, the device, the root inside the file
    // system, the mount point, its options, optional fields up to "-", then
    // the file system's type.
    QList<Mount> mounts;
    for (const QByteArrayView line : lines(text)) {
        const QList<QByteArrayView> parts = fields(line);
        if (parts.size() < 8)
            continue;
        Mount mount;
        if (!parseID(parts[0], mount.id))
            continue;
        mount.mountPoint = mountPointOf(parts[4]);
        if (mount.mountPoint.isEmpty())
            continue;
        qsizetype separator = -1;
        for (qsizetype at = 6; at < parts.size(); ++at) {
            if (parts[at] == "-") {
                separator = at;
                break;
            }
        }
        if (separator < 0 || separator + 1 >= parts.size())
            continue;
        mount.fileSystemType = QString::fromUtf8(unescaped(parts[separator + 1]));
        mounts.append(std::move(mount));
    }
    return mounts;
}

QStringList VeskMountTables::parseFileSystemTable(QByteArrayView text)
{
    // "UUID=… /music/disk ext4 noauto,user 0 2": what is mounted, where, as
    // which type, with which options.
    QStringList points;
    QSet<QString> listed;
    for (const QByteArrayView line : lines(text)) {
        const QList<QByteArrayView> parts = fields(line);
        if (parts.size() < 3 || parts[0].startsWith('#') || parts[2] == "swap")
            continue;
        const QString point = mountPointOf(parts[1]);
        if (point.isEmpty() || listed.contains(point))
            continue;
        listed.insert(point);
        points.append(point);
    }
    return points;
}

VeskMountTables::VeskMountTables(const QStringList& declared, const QList<Mount>& mounted)
{
    for (const QString& point : declared)
        m_mountedByPoint.insert(point, false);
    for (const Mount& mount : mounted) {
        bool& there = m_mountedByPoint[mount.mountPoint];
        there = there || mount.fileSystemType != kAutomountPlaceholderType;
    }
}

bool VeskMountTables::isOnAbsentFileSystem(const QString& path) const
{
    if (m_mountedByPoint.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    for (QString at = VeskPaths::standardizedLocalPath(path); !at.isEmpty();) {
        const auto found = m_mountedByPoint.constFind(at);
        if (found != m_mountedByPoint.cend())
            return !found.value();
        const QString parent = VeskPaths::parentFolderPath(at);
        if (parent == at)
            break;
        at = parent;
    }
    return false;
}

QStringList VeskMountTables::foldersMountedBetween(
    const QList<Mount>& before, const QList<Mount>& now, const QStringList& roots)
{
    QSet<qint64> known;
    for (const Mount& mount : before)
        known.insert(mount.id);
    QStringList folders;
    for (const Mount& mount : now) {
        if (known.contains(mount.id) || mount.fileSystemType == kAutomountPlaceholderType)
            continue;
        for (const QString& root : roots) {
            if (isAtOrBelow(mount.mountPoint, root))
                folders.append(mount.mountPoint);
            else if (isAtOrBelow(root, mount.mountPoint))
                folders.append(root);
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

} // namespace vesk
