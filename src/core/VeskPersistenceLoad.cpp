// The loader side of crash-safe state files: adopting the backup, and
// remembering copies that a loader refused so that the next write keeps them.

#include "VeskPersistenceLoad.h"

#include "VeskAtomicPersistence.h"
#include "VeskPosixCalls.h"

#include <QHash>

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace vesk {

namespace {

// A refused file as it was when the loader saw it; it is moved aside later
// only if it is still that very file. `regular` is false for a blocking
// entry (a link, a folder), which is known by its device, inode and type.
struct RefusedFile {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    bool regular = true;
    mode_t type = 0;
};

struct RefusedRegistry {
    std::mutex lock;
    QHash<QString, std::vector<RefusedFile>> byDestination;
};

// Process-wide like the state files: what one store's load refused must
// reach the next save of that file, whichever object or thread makes it.
RefusedRegistry& registry()
{
    static RefusedRegistry* instance = new RefusedRegistry; // never destroyed
    return *instance;
}

std::optional<RefusedFile> describe(const QString& path)
{
    struct stat status {};
    if (::lstat(posixcalls::nativePath(path).constData(), &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.st_mode) || status.st_size < 1)
        return std::nullopt;
    return RefusedFile{path, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// What stands at `path` when it is not a regular file.
std::optional<RefusedFile> describeBlockingEntry(const QString& path)
{
    struct stat status {};
    if (::lstat(posixcalls::nativePath(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    RefusedFile entry{path, status.st_dev, status.st_ino, 0, {}};
    entry.regular = false;
    entry.type = status.st_mode & S_IFMT;
    return entry;
}

bool sameFile(const RefusedFile& a, const RefusedFile& b)
{
    if (!a.regular || !b.regular)
        return a.regular == b.regular && a.device == b.device && a.inode == b.inode && a.type == b.type;
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec
        && a.modified.tv_nsec == b.modified.tv_nsec;
}

} // namespace

QStringList VeskPersistenceLoad::adoptBackup(const QString& destination, const QByteArray& backupData,
    qint64 maximumBytes)
{
    QStringList moved;
    {
        std::lock_guard guard(VeskAtomicPersistence::writeLock());
        if (auto corrupt = VeskAtomicPersistence::moveCorruptFileAside(destination))
            moved.append(*corrupt);
    }
    (void)VeskAtomicPersistence::restorePrimary(backupData, destination, maximumBytes);
    return moved;
}

QStringList VeskAtomicPersistence::noteRefusedCopies(const QString& destination)
{
    const QString primary = standardizedPath(destination);
    std::vector<RefusedFile> files;
    for (const QString& path : {primary, backupPath(primary)}) {
        if (auto file = describe(path))
            files.push_back(*file);
    }
    QStringList paths;
    for (const RefusedFile& file : files)
        paths.append(file.path);
    RefusedRegistry& r = registry();
    std::lock_guard guard(r.lock);
    if (files.empty())
        r.byDestination.remove(primary);
    else
        r.byDestination.insert(primary, std::move(files));
    return paths;
}

VeskResult<QStringList> VeskAtomicPersistence::setAsideRefusedCopies(const QString& destination)
{
    const QString primary = standardizedPath(destination);
    std::vector<RefusedFile> files;
    {
        RefusedRegistry& r = registry();
        std::lock_guard guard(r.lock);
        files = r.byDestination.take(primary);
    }
    QStringList moved;
    std::vector<RefusedFile> stillThere;
    for (const RefusedFile& noted : files) {
        const auto current = noted.regular ? describe(noted.path) : describeBlockingEntry(noted.path);
        if (!current || !sameFile(*current, noted))
            continue;
        if (auto corrupt = noted.regular ? moveCorruptFileAside(noted.path) : moveBlockingEntryAside(noted.path))
            moved.append(*corrupt);
        else
            stillThere.push_back(noted);
    }
    if (!stillThere.empty()) {
        const QString path = stillThere.front().path;
        RefusedRegistry& r = registry();
        std::lock_guard guard(r.lock);
        r.byDestination.insert(primary, std::move(stillThere));
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
    }
    return moved;
}

QStringList VeskAtomicPersistence::noteBlockingEntries(const QString& destination)
{
    const QString primary = standardizedPath(destination);
    QStringList paths;
    for (const QString& path : {primary, backupPath(primary)}) {
        const std::optional<RefusedFile> entry = describeBlockingEntry(path);
        if (!entry)
            continue;
        RefusedRegistry& r = registry();
        std::lock_guard guard(r.lock);
        std::vector<RefusedFile>& noted = r.byDestination[primary];
        std::erase_if(noted, [&](const RefusedFile& file) { return file.path == path; });
        noted.push_back(*entry);
        paths.append(path);
    }
    return paths;
}

void VeskAtomicPersistence::forgetRefusedCopies(const QString& destination)
{
    RefusedRegistry& r = registry();
    std::lock_guard guard(r.lock);
    r.byDestination.remove(standardizedPath(destination));
}

} // namespace vesk
