#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// The file systems this process sees mounted (the kernel's mount table) and
// those the system declares (the file-system table): whether a missing
// file's file system is there at all, and which mounts came between two
// looks at the mount table.
class VeskMountTables {
public:
    // Where the tables are read; tests give their own.
    struct Sources {
        QString fileSystemTable = QStringLiteral("/etc/fstab");
        QString mountTable = QStringLiteral("/proc/self/mountinfo");
    };

    // A file system mounted now, as a line of the mount table gives it.
    struct Mount {
        // The kernel's id of the mount: a file system mounted again at the
        // same place has a new one.
        qint64 id = 0;
        // Standardized (see VeskPaths::standardizedLocalPath).
        QString mountPoint;
        QString fileSystemType;
        friend bool operator==(const Mount&, const Mount&) = default;
    };

    // Tables larger than this are not read (neither comes near it).
    static constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;

    // The tables as `sources` hold them now; one that cannot be read counts
    // as empty. Reads files: not on the main thread.
    static VeskMountTables read(const Sources& sources);
    // The file at `path`, whole, or empty when it cannot be read or is
    // larger than kMaxTableBytes. Reads /proc files too (they tell no size).
    static QByteArray readTable(const QString& path);

    // The mounts of a mount table's text ("/proc/self/mountinfo"), in order.
    // Any bytes: a line that is not a mount is passed over. Mount points
    // have their octal escapes ("\040" for a space) decoded.
    static QList<Mount> parseMountTable(QByteArrayView text);
    // The mount points a file-system table's text ("/etc/fstab") declares,
    // in order, each once; comments, swap and lines that are not an entry
    // are passed over. Octal escapes are decoded.
    static QStringList parseFileSystemTable(QByteArrayView text);

    VeskMountTables() = default;
    VeskMountTables(const QStringList& declared, const QList<Mount>& mounted);

    // Whether `path` lies on a file system that is not there: the nearest
    // mount point at or above it, declared or mounted, has nothing mounted
    // on it but an automounter's placeholder. Only the text of the path is
    // looked at.
    bool isOnAbsentFileSystem(const QString& path) const;

    // The folders a change of the mount table from `before` to `now` brings
    // files into: each mount made in between at or inside one of `roots`,
    // and each of `roots` that such a mount holds. An automounter's
    // placeholder brings none (what it mounts comes as a mount of its own).
    // Sorted, each once; paths are compared as text.
    static QStringList foldersMountedBetween(
        const QList<Mount>& before, const QList<Mount>& now, const QStringList& roots);

private:
    // Each mount point, declared or mounted: whether a file system other
    // than a placeholder is mounted there now.
    QHash<QString, bool> m_mountedByPoint;
};

} // namespace vesk
