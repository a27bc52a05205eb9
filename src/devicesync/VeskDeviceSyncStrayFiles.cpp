#include "VeskDeviceSyncStrayFiles.h"

#include "conversion/AudioBatchConverter.h"
#include "core/VeskUuid.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr int kMaximumDepth = 64;
constexpr qsizetype kUuidLength = 36;

// Which entries a walk looks at, and where it goes.
struct WalkSelection {
    // Hidden folders are entered and hidden names looked at too.
    bool hidden = false;
    // Folders below the first are entered.
    bool descend = true;
    // Whether a regular file of this name is visited.
    bool (*wantsFile)(const QByteArray& name) = nullptr;
};

struct Listed {
    QByteArray name;
    unsigned char type = DT_UNKNOWN;
};

// Walks the open folder `folder` (consumed); false when the walk was stopped.
bool walk(int folder, const QString& relative, int depth, const WalkSelection& selection,
    const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return true;
    }
    // Names are read first: removing files while a listing is read may make
    // some file systems skip entries.
    QList<Listed> names;
    while (const dirent* item = ::readdir(listing)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == ".." || (!selection.hidden && name.startsWith('.')))
            continue;
        // A file the walk does not want needs no look at its status.
        if ((item->d_type == DT_REG && !selection.wantsFile(name)) || (item->d_type == DT_DIR && !selection.descend))
            continue;
        names.append(Listed{name, item->d_type});
    }
    bool going = true;
    for (qsizetype i = 0; going && i < names.size(); ++i) {
        const QByteArray& name = names.at(i).name;
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString path = relative.isEmpty() ? QFile::decodeName(name)
                                                : relative + QLatin1Char('/') + QFile::decodeName(name);
        if (S_ISDIR(info.st_mode)) {
            if (!selection.descend || depth + 1 >= kMaximumDepth)
                continue;
            const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                going = walk(child, path, depth + 1, selection, visit);
        } else if (S_ISREG(info.st_mode) && selection.wantsFile(name)) {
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

bool walkFrom(const QString& root, const WalkSelection& selection,
    const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit)
{
    const int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    walk(folder, QString(), 0, selection, visit);
    return true;
}

bool isVisible(const QByteArray& name)
{
    return !name.startsWith('.');
}

// Whether `name` is `prefix`, a UUID, and then nothing or "." and an
// extension (exactly `extension` when one is given).
bool isStagingName(const QByteArray& name, const char* prefix, const char* extension = nullptr)
{
    if (!name.startsWith(prefix))
        return false;
    const QString rest = QFile::decodeName(name.mid(qsizetype(qstrlen(prefix))));
    if (rest.size() < kUuidLength || !isUuidString(QStringView(rest).left(kUuidLength)))
        return false;
    const QStringView tail = QStringView(rest).mid(kUuidLength);
    if (extension)
        return tail.startsWith(QLatin1Char('.')) && tail.mid(1) == QLatin1String(extension);
    return tail.isEmpty() || tail.startsWith(QLatin1Char('.'));
}

bool isTrackStagingName(const QByteArray& name)
{
    return isStagingName(name, kSyncTrackStagingPrefix) || isStagingName(name, AudioBatchConverter::kStagingPrefix);
}

bool isPlaylistStagingName(const QByteArray& name)
{
    return isStagingName(name, kSyncPlaylistStagingPrefix, "m3u8");
}

// The probe's names: the UUID alone, or followed by the "-?" that tests
// whether the target refuses the character.
bool isProbeName(const QByteArray& name)
{
    if (!name.startsWith(kSyncProbePrefix))
        return false;
    const QByteArray rest = name.mid(qsizetype(qstrlen(kSyncProbePrefix)));
    return (rest.size() == kUuidLength || (rest.size() == kUuidLength + 2 && rest.endsWith("-?")))
        && isUuidString(QString::fromLatin1(rest.left(kUuidLength)));
}

} // namespace

bool forEachVisibleFile(const QString& root, const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit)
{
    return walkFrom(root, WalkSelection{false, true, isVisible}, visit);
}

bool removeWalkedFile(const VeskDeviceSyncFileEntry& entry)
{
    struct stat now {};
    return ::fstatat(entry.folderDescriptor, entry.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(now.st_mode) && std::uint64_t(now.st_dev) == entry.device
        && std::uint64_t(now.st_ino) == entry.inode
        && ::unlinkat(entry.folderDescriptor, entry.name.constData(), 0) == 0;
}

int removeSyncLeftovers(const QString& volume, const QString& root)
{
    int removed = 0;
    const auto remove = [&](const VeskDeviceSyncFileEntry& entry) {
        if (removeWalkedFile(entry))
            ++removed;
        return true;
    };
    walkFrom(root, WalkSelection{true, true, isTrackStagingName}, remove);
    // A run that died while it probed the target left its probe in `root`.
    walkFrom(root, WalkSelection{true, false, isProbeName}, remove);
    // The playlist's temporaries lie in the volume folder itself, beside
    // whatever else the volume holds; only that folder is looked at.
    walkFrom(volume, WalkSelection{true, false, isPlaylistStagingName}, remove);
    return removed;
}

} // namespace vesk
