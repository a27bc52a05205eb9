/*
 * Works on files and folders through open folder descriptors instead of full paths, so that a
 * folder renamed or swapped on the way cannot redirect an operation. A root is opened once,
 * openFolder resolves relative paths beneath it without following links, and the resulting
 * descriptor serves to open, create, rename, link, remove and list entries by plain name. Paths
 * are kept beside the descriptors for error messages and injected faults. Snapshots of a file's
 * status tell later whether it is still the same and untouched.
 */
#include "VeskRootDirectory.h"

#include "core/VeskFileSystemFaults.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk {

namespace {

using Faults = VeskFileSystemFaults::Call;

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

// Repeats a call that a signal interrupted. The result must be negative on failure with errno set,
// and errno is left as the last attempt set it.
int retried(auto call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// A name that stays inside its folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

VeskError invalidName(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileWriteInvalidFileName, path);
}

// Errors that mean the no-replace flag is not supported, by the kernel or the file system, rather
// than that the rename itself was refused.
bool fileSystemLacksRenameFlags(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

VeskFolderDescriptor::~VeskFolderDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// The moved-from object keeps -1, which the destructor skips, so a descriptor is closed once.
VeskFolderDescriptor::VeskFolderDescriptor(VeskFolderDescriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
{
}

// Closes the folder held so far before taking over the other; the self check keeps an object from
// closing its own descriptor.
VeskFolderDescriptor& VeskFolderDescriptor::operator=(VeskFolderDescriptor&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// O_NOFOLLOW guards the last component alone; links earlier in the path are still followed.
// O_DIRECTORY refuses anything but a folder.
VeskResult<VeskFolderDescriptor> VeskFolderDescriptor::openPath(const QString& path, bool followLinks)
{
    const int fd = retried([&] {
        return ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    });
    if (fd < 0)
        return VeskError::posix(errno, path);
    return VeskFolderDescriptor(fd, path);
}

QString VeskFolderDescriptor::pathOf(const QString& name) const
{
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

std::optional<struct stat> VeskFolderDescriptor::status() const
{
    struct stat st {};
    if (::fstat(m_descriptor, &st) != 0)
        return std::nullopt;
    return st;
}

// Describes a link itself rather than its target. A name that is not plain gives no status, just
// as a missing entry does.
std::optional<struct stat> VeskFolderDescriptor::entryStatus(const QString& name) const
{
    struct stat st {};
    if (!isPlainName(name) || ::fstatat(m_descriptor, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

// The caller owns the returned descriptor and must close it. `status`, when given, is filled on
// success alone, from the opened file and not from the earlier look.
VeskResult<int> VeskFolderDescriptor::openForReading(const QString& name, struct stat* status) const
{
    if (!isPlainName(name))
        return invalidName(pathOf(name));
    // Looked at first so that a FIFO or device is never opened at all.
    const std::optional<struct stat> before = entryStatus(name);
    if (!before)
        return VeskError::posix(errno ? errno : ENOENT, pathOf(name));
    if (!S_ISREG(before->st_mode))
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, pathOf(name));
    // Should a FIFO take the name after the look, O_NONBLOCK keeps the open from waiting for a
    // writer.
    const int fd = retried([&] {
        return ::openat(m_descriptor, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0)
        return VeskError::posix(errno, pathOf(name));
    // Device and inode must match the earlier look, otherwise the name was given to another file
    // in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before->st_dev || st.st_ino != before->st_ino) {
        ::close(fd);
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, pathOf(name));
    }
    if (status)
        *status = st;
    return fd;
}

// O_EXCL makes the call fail with EEXIST when anything holds the name, even a dangling link. The
// process's umask may take bits from `mode`, and the caller owns the descriptor.
VeskResult<int> VeskFolderDescriptor::createExclusive(const QString& name, mode_t mode) const
{
    if (!isPlainName(name))
        return invalidName(pathOf(name));
    const int fd = retried([&] {
        return ::openat(m_descriptor, encoded(name).constData(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd < 0)
        return VeskError::posix(errno, pathOf(name));
    return fd;
}

// Moves an entry between two folders, or within one, and fails when the new name is taken. Where
// the flag is not supported, a hard link and a removal do the same in two steps, with the file
// under both names in between.
VeskStatus VeskFolderDescriptor::renameNoReplace(const QString& name, const VeskFolderDescriptor& target,
    const QString& targetName) const
{
    if (!isPlainName(name) || !isPlainName(targetName))
        return invalidName(target.pathOf(targetName));
    const QByteArray from = encoded(name);
    const QByteArray to = encoded(targetName);
    // An injected error takes the place of the system call and then goes through the same
    // handling, so a test can reach the fallback.
    int error = VeskFileSystemFaults::injectedFailure(Faults::renameNoReplace, pathOf(name));
    if (error == 0) {
        const int result = retried([&] {
            return static_cast<int>(::syscall(SYS_renameat2, m_descriptor, from.constData(), target.m_descriptor,
                to.constData(), RENAME_NOREPLACE));
        });
        if (result == 0)
            return {};
        error = errno;
    }
    if (error == EEXIST)
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, target.pathOf(targetName));
    if (!fileSystemLacksRenameFlags(error))
        return VeskError::posix(error, pathOf(name));
    // A link never replaces either; the old name goes once the new one holds.
    if (VeskStatus linked = link(name, target, targetName); !linked)
        return linked;
    if (VeskResult<bool> removed = remove(name); !removed)
        return removed.error();
    return {};
}

// An existing file at the new name is replaced in one step, so that others see either the old file
// or the new one there. Neither folder is synced here; a caller that needs the rename to last
// calls synchronize.
VeskStatus VeskFolderDescriptor::renameReplacing(const QString& name, const VeskFolderDescriptor& target,
    const QString& targetName) const
{
    if (!isPlainName(name) || !isPlainName(targetName))
        return invalidName(target.pathOf(targetName));
    if (const int error = VeskFileSystemFaults::injectedFailure(Faults::rename, pathOf(name)))
        return VeskError::posix(error, pathOf(name));
    if (retried([&] {
            return ::renameat(m_descriptor, encoded(name).constData(), target.m_descriptor,
                encoded(targetName).constData());
        }) != 0)
        return VeskError::posix(errno, pathOf(name));
    return {};
}

// Gives the file a second name on the same file system. With flags of 0 a link is itself linked,
// not what it points to, and a taken name gives the file-exists error.
VeskStatus VeskFolderDescriptor::link(const QString& name, const VeskFolderDescriptor& target,
    const QString& targetName) const
{
    if (!isPlainName(name) || !isPlainName(targetName))
        return invalidName(target.pathOf(targetName));
    int error = VeskFileSystemFaults::injectedFailure(Faults::link, pathOf(name));
    if (error == 0) {
        if (retried([&] {
                return ::linkat(m_descriptor, encoded(name).constData(), target.m_descriptor,
                    encoded(targetName).constData(), 0);
            }) == 0)
            return {};
        error = errno;
    }
    if (error == EEXIST)
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, target.pathOf(targetName));
    return VeskError::posix(error, pathOf(name));
}

// True when the entry was removed, false when there was none, so a repeated removal is no error. A
// folder is refused, since removeEmptyFolder is meant for those.
VeskResult<bool> VeskFolderDescriptor::remove(const QString& name) const
{
    if (!isPlainName(name))
        return invalidName(pathOf(name));
    if (retried([&] { return ::unlinkat(m_descriptor, encoded(name).constData(), 0); }) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return VeskError::posix(errno, pathOf(name));
}

// The kernel checks emptiness and removes in one step, so a file added at the last moment keeps
// its folder.
VeskResult<bool> VeskFolderDescriptor::removeEmptyFolder(const QString& name) const
{
    if (!isPlainName(name))
        return invalidName(pathOf(name));
    if (retried([&] { return ::unlinkat(m_descriptor, encoded(name).constData(), AT_REMOVEDIR); }) == 0)
        return true;
    // Gone, not empty, or not a folder (a link or a file): left as it is.
    if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR)
        return false;
    return VeskError::posix(errno, pathOf(name));
}

// Makes names created, renamed or removed in this folder last through a crash; the files' own
// bytes need their own sync.
VeskStatus VeskFolderDescriptor::synchronize() const
{
    int error = VeskFileSystemFaults::injectedFailure(Faults::fsync, m_path);
    if (error == 0 && ::fsync(m_descriptor) != 0)
        error = errno;
    // Some file systems cannot sync a folder at all; that is no failure.
    if (error == 0 || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP)
        return {};
    return VeskError::posix(error, m_path);
}

// Syncs in the order given and stops at the first failure, leaving the later folders unsynced. The
// pointers must not be null.
VeskStatus synchronizeFolders(const std::vector<const VeskFolderDescriptor*>& folders)
{
    for (const VeskFolderDescriptor* folder : folders)
        if (VeskStatus synced = folder->synchronize(); !synced)
            return synced;
    return {};
}

// Lists names in the order the system gives them, unsorted and with hidden ones included. A folder
// that cannot be opened gives an empty list, so empty does not prove that the folder is.
QStringList VeskFolderDescriptor::entryNames() const
{
    QStringList names;
    // Opening "." anew gives the listing its own read position; a duplicated descriptor would
    // share it, and a second listing would start at the end.
    const int copy = ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return names;
    DIR* directory = ::fdopendir(copy);
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; on failure it
    // is still ours to close.
    if (!directory) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(directory);
    return names;
}

// A root that is a link or no folder is reported as lacking permission instead of with the raw
// error.
VeskResult<VeskRootDirectory> VeskRootDirectory::open(const QString& root)
{
    VeskResult<VeskFolderDescriptor> opened = VeskFolderDescriptor::openPath(root);
    if (!opened) {
        if (opened.error().isPosix(ELOOP) || opened.error().isPosix(ENOTDIR))
            return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, root);
        return opened.error();
    }
    VeskRootDirectory result;
    // Held by shared ownership, so the root's descriptor stays open until its last owner goes.
    result.m_root = std::make_shared<VeskFolderDescriptor>(std::move(opened.value()));
    return result;
}

// Opens the folder at `relative` beneath the root, making missing levels when `create` is set.
// `made` receives the full paths of folders this call made, outermost first, and keeps them even
// if a later level fails.
VeskResult<VeskFolderDescriptor> VeskRootDirectory::openFolder(const QString& relative, bool create, QStringList* made) const
{
    // Empty parts are skipped, so "a//b/" and "/a/b" both mean a, then b, and "" means the root
    // itself. "." and ".." are refused before anything is opened.
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : names)
        if (!isPlainName(name))
            return invalidName(m_root->pathOf(relative));
    const QString path = names.isEmpty() ? m_root->path() : m_root->pathOf(names.join(QLatin1Char('/')));

    // The whole path at once, when the kernel can keep it beneath the root.
    open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const QByteArray whole = names.isEmpty() ? QByteArray(".") : encoded(names.join(QLatin1Char('/')));
    const int fd = retried([&] {
        return static_cast<int>(::syscall(SYS_openat2, m_root->descriptor(), whole.constData(), &how, sizeof how));
    });
    if (fd >= 0)
        return VeskFolderDescriptor(fd, path);
    const int error = errno;
    // The kernel met a link, a way out of the root or something that is no folder; walking by
    // level must not retry that.
    if (error == ELOOP || error == EXDEV || error == ENOTDIR)
        return invalidName(path);
    // Left for the walk are a missing folder to create, a kernel without openat2, and EAGAIN,
    // which it gives when a rename or mount raced with the lookup.
    if (error != ENOENT && error != ENOSYS && error != EAGAIN)
        return VeskError::posix(error, path);
    if (error == ENOENT && !create)
        return VeskError::posix(ENOENT, path);

    // One level at a time, never following a link.
    int current = ::openat(m_root->descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return VeskError::posix(errno, m_root->path());
    VeskFolderDescriptor level(current, m_root->path());
    QString levelPath = m_root->path();
    for (const QString& name : names) {
        levelPath = level.pathOf(name);
        const QByteArray native = encoded(name);
        if (create) {
            // A folder that exists already is fine and is not added to `made`, so a caller that
            // cleans up later sees just the new ones. What stands there may also be a file or a
            // link, which the open below refuses.
            if (::mkdirat(level.descriptor(), native.constData(), 0755) == 0) {
                if (made)
                    made->append(levelPath);
            } else if (errno != EEXIST) {
                return VeskError::posix(errno, levelPath);
            }
        }
        const int next = retried([&] {
            return ::openat(level.descriptor(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                return invalidName(levelPath);
            return VeskError::posix(errno, levelPath);
        }
        // The assignment closes the parent, which is no longer needed once its child is open, so a
        // deep path holds few descriptors.
        level = VeskFolderDescriptor(next, levelPath);
    }
    return level;
}

VeskFileSnapshot VeskFileSnapshot::of(const struct stat& status)
{
    return VeskFileSnapshot{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// Goes by size and modification time without reading bytes. The status change time is left out, so
// a rename or a new hard link does not count as new content.
bool VeskFileSnapshot::sameContent(const VeskFileSnapshot& other) const
{
    return sameFile(other) && size == other.size && sameTime(modified, other.modified);
}

// Stricter than sameContent: a change of mode, owner or link count moves the status change time
// and gives false.
bool VeskFileSnapshot::unchanged(const VeskFileSnapshot& other) const
{
    return sameContent(other) && sameTime(changed, other.changed);
}

} // namespace vesk
