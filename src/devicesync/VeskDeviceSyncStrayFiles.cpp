#include "VeskDeviceSyncStrayFiles.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr int kMaximumDepth = 64;

// Walks the open folder `folder` (consumed); false when the walk was stopped.
bool walk(int folder, const QString& relative, int depth,
    const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return true;
    }
    // Names are read first: removing files while a listing is read may make
    // some file systems skip entries.
    QList<QByteArray> names;
    while (const dirent* item = ::readdir(listing)) {
        const QByteArray name(item->d_name);
        if (!name.startsWith('.'))
            names.append(name);
    }
    bool going = true;
    for (qsizetype i = 0; going && i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString path = relative.isEmpty() ? QFile::decodeName(name)
                                                : relative + QLatin1Char('/') + QFile::decodeName(name);
        if (S_ISDIR(info.st_mode)) {
            if (depth + 1 >= kMaximumDepth)
                continue;
            const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                going = walk(child, path, depth + 1, visit);
        } else if (S_ISREG(info.st_mode)) {
            VeskDeviceSyncFileEntry entry;
            entry.relativePath = path;
            entry.device = std::uint64_t(info.st_dev);
            entry.inode = std::uint64_t(info.st_ino);
            entry.folderDescriptor = folder;
            entry.name = name;
            going = visit(entry);
        }
    }
    ::closedir(listing);
    return going;
}

} // namespace

bool forEachVisibleFile(const QString& root, const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit)
{
    const int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    walk(folder, QString(), 0, visit);
    return true;
}

} // namespace vesk
