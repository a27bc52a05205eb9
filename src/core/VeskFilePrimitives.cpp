// The small file operations the crash-safe writers are built from: each is a
// thin layer over one or two POSIX calls with a fixed error contract.

#include "VeskAtomicPersistence.h"

#include "VeskFileSystemFaults.h"
#include "VeskPersistenceInternal.h"
#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"
#include "VeskUuid.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

#ifndef RENAME_NOREPLACE
// For older headers that lack the flag; the value is the one the kernel interface defines.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace vesk {

using namespace posixcalls;

namespace {

// The fallback copy and the digest both work in pieces of this size, so a large file is not loaded
// whole.
constexpr std::size_t kChunkBytes = 65'536;

// Reads errno when called, so it must run before closeFile or any other call that may change
// errno.
VeskError posixError(const QString& path)
{
    return VeskError::posix(errno, path);
}

// Returns 0 or an errno value, from which linkItem chooses its next step. An injected failure
// comes back before the system call, so the file system stays untouched.
int renameNoReplace(const QString& from, const QString& to)
{
    if (const int injected = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::renameNoReplace, from))
        return injected;
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    long result;
    do {
        // Called through syscall() because older C libraries lack the wrapper.
        result = ::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
            static_cast<unsigned>(RENAME_NOREPLACE));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int hardLink(const QString& from, const QString& to)
{
    if (const int injected = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::link, from))
        return injected;
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    int result;
    do {
        result = ::link(source.constData(), target.constData());
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// The file system cannot make a second name for a file.
bool linkIsRefused(int error)
{
    // EPERM and EACCES also lead to the copy: if the folder itself refuses new files, the copy's
    // exclusive create fails and reports that.
    return error == EPERM || error == EACCES || error == EXDEV || error == EMLINK || error == ENOTSUP
        || error == EOPNOTSUPP;
}

// renameat2 is not available here or the file system lacks the flag.
bool noReplaceRenameIsUnsupported(int error)
{
    // renameat2 answers EINVAL for a flag the file system does not support, and ENOSYS where the
    // kernel has no such call.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Copies the content of `source` into `target` through the kernel where it
// can (copy_file_range may clone), else through a buffer.
VeskStatus copyContent(int source, int target, const QString& sourcePath, const QString& targetPath)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            // Null offsets make the kernel use and advance both descriptors' own positions. A
            // fallback after some rounds therefore continues exactly where the kernel stopped. A
            // call asks for at most 1 GiB (1 << 30), so a file of 2.5 GiB needs at least three
            // copying rounds and a last one that returns 0.
            const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                return {};
            if (errno == EINTR)
                continue;
            // These errors say that the kernel cannot copy between these two files, so the buffer
            // takes over for the rest. Another error, such as ENOSPC, would hit the buffered copy
            // as well and ends the work.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOTSUP)
                return VeskError::posix(errno, targetPath);
            kernelCopy = false;
        }
        // Allocated on the first buffered round only; a copy done by the kernel never pays for it.
        if (buffer.empty())
            buffer.resize(kChunkBytes);
        const ssize_t count = readSome(source, buffer.data(), buffer.size());
        if (count < 0)
            return VeskError::posix(errno, sourcePath);
        if (count == 0)
            return {};
        if (VeskStatus status = writeAll(target, buffer.data(), static_cast<std::size_t>(count), targetPath); !status)
            return status;
    }
}

} // namespace

// ---- VeskFileHandle ------------------------------------------------------

VeskFileHandle::VeskFileHandle(int descriptor, QString path)
    : m_descriptor(descriptor)
    , m_path(std::move(path))
{
}

// A close error is lost here, so a writer that has to know about it calls close() first.
VeskFileHandle::~VeskFileHandle()
{
    if (m_descriptor >= 0)
        closeFile(m_descriptor);
}

// The source is left with -1, so exactly one handle closes the descriptor.
VeskFileHandle::VeskFileHandle(VeskFileHandle&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
{
}

VeskFileHandle& VeskFileHandle::operator=(VeskFileHandle&& other) noexcept
{
    // Without this test a move onto itself would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_descriptor >= 0)
            closeFile(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

VeskStatus VeskFileHandle::close()
{
    // Closing an empty, moved-from or already closed handle succeeds and does nothing.
    if (m_descriptor < 0)
        return {};
    // The member becomes -1 before the result is known, so a failed close is not tried again. On
    // Linux the descriptor is released even then, and its number may already belong to another
    // file.
    const int error = closeFile(std::exchange(m_descriptor, -1));
    if (error != 0)
        return VeskError::posix(error, m_path);
    return {};
}

// ---- Paths and the lock ----------------------------------------------------

namespace VeskAtomicPersistence {

// Recursive, so code that holds the lock may enter another function that takes it. Because the
// mutex outlives static destruction, code running at exit can still lock it.
std::recursive_mutex& writeLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex; // never destroyed
    return *lock;
}

QString standardizedPath(const QString& path)
{
    // Works on the text alone: "." and ".." are resolved by name, and symbolic links stay as they
    // are. A relative path is completed from the working directory, so in /home/u the path
    // a/../b.txt becomes /home/u/b.txt.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentDirectory(const QString& path)
{
    return QFileInfo(standardizedPath(path)).path();
}

QString backupPath(const QString& destination)
{
    const QFileInfo info(destination);
    // /music/a.cue gives /music/.a.cue.backup. The backup lies beside its destination, where a
    // rename or hard link between the two normally stays on one file system.
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".backup");
}

// ---- Folders ---------------------------------------------------------------

VeskStatus createParentDirectory(const QString& directory)
{
    const QString path = standardizedPath(directory);
    struct stat status {};
    // stat follows links, so a link to a folder is accepted here, unlike in
    // createDirectoriesWithinRoot.
    if (::stat(nativePath(path).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return {};
        return VeskError::posix(ENOTDIR, path);
    }
    if (errno != ENOENT)
        return posixError(path);
    const QString parent = QFileInfo(path).path();
    // Missing parents are made from the top down: with only /a present, /a/b/c first recurses to
    // make /a/b. The recursion ends at an existing folder, or at "/", which is its own parent.
    if (parent != path) {
        if (VeskStatus made = createParentDirectory(parent); !made)
            return made;
    }
    if (::mkdir(nativePath(path).constData(), 0777) != 0) {
        // Another process may have made the folder since the first stat. That counts as success
        // only when the name now leads to a directory.
        if (errno == EEXIST && ::stat(nativePath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return {};
        return posixError(path);
    }
    return {};
}

VeskStatus ensureDirectoryExists(const QString& directory)
{
    return createParentDirectory(directory);
}

VeskStatus verifyParentDirectory(const QString& staged, const QString& directory)
{
    // Both sides are standardized text, so /a/./b/x lies in /a/b. Links are not resolved: the same
    // folder reached by another name is refused.
    if (parentDirectory(staged) == standardizedPath(directory))
        return {};
    return VeskError::file(VeskFileErrorCode::fileWriteInvalidFileName, staged);
}

VeskStatus synchronizeFile(const QString& file)
{
    auto opened = openRegularFile(file);
    if (!opened)
        return opened.error();
    // The error comes as a return value, so the close that follows cannot overwrite it.
    const int error = syncDescriptor(opened->descriptor, file);
    closeFile(opened->descriptor);
    if (error != 0)
        return VeskError::posix(error, file);
    return {};
}

// A new or renamed entry is certain to survive a power loss only once the folder that holds it is
// synced, which syncing the file alone does not do. O_DIRECTORY makes the open fail on anything
// but a folder.
VeskStatus synchronizeDirectory(const QString& directory)
{
    const int descriptor = openFile(directory, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (descriptor < 0)
        return posixError(directory);
    const int error = syncDescriptor(descriptor, directory);
    closeFile(descriptor);
    if (error != 0)
        return VeskError::posix(error, directory);
    return {};
}

// ---- Removal and renaming --------------------------------------------------

VeskResult<bool> removeItemIfPresent(const QString& file)
{
    // unlink removes the name itself, so for a symbolic link the link goes and its target stays.
    // True means that this call removed the name and false that there was none; dropStagedName
    // needs that difference.
    const QByteArray native = nativePath(standardizedPath(file));
    int result;
    do {
        result = ::unlink(native.constData());
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return posixError(file);
}

VeskStatus removeItem(const QString& file)
{
    // Drops the true or false answer, so a file that is already missing counts as success.
    auto removed = removeItemIfPresent(file);
    if (!removed)
        return removed.error();
    return {};
}

// An existing `to` is replaced in one step, as rename() does; linkItem is the counterpart that
// refuses to replace.
VeskStatus renameItem(const QString& from, const QString& to)
{
    if (const int injected = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::rename, from))
        return VeskError::posix(injected, from);
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    int result;
    do {
        result = ::rename(source.constData(), target.constData());
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return posixError(from);
    return {};
}

// ---- Never-replacing commit ------------------------------------------------

namespace {

// After a link or a copy: the staged name goes, or the new name is undone so
// that one file never keeps two names behind.
VeskStatus dropStagedName(const QString& staged, const QString& destination)
{
    // Must run only after the destination name was made by the same commit, since both failure
    // paths below remove that name.
    auto removed = removeItemIfPresent(staged);
    if (!removed) {
        (void)removeItemIfPresent(destination);
        return removed.error();
    }
    // The staged name was already gone, so something else removed it during the commit. The new
    // name is withdrawn and the caller gets fileNoSuchFile.
    if (!*removed) {
        (void)removeItemIfPresent(destination);
        return VeskError::file(VeskFileErrorCode::fileNoSuchFile, staged);
    }
    return {};
}

// For file systems without renameat2 flags or hard links (FAT, exFAT, many
// network mounts): an exclusive create claims the name, then the copy is
// synced and compared with the staged file before the staged name goes.
VeskStatus copyExclusively(const QString& staged, const QString& destination)
{
    auto source = openRegularFile(staged);
    if (!source)
        return source.error();
    // The copy gets the staged file's permission bits, as a link would.
    struct stat sourceStatus {};
    // The mask strips the file type: a st_mode of 0100644 gives 0644. If fstat fails, only the
    // owner gets access.
    const mode_t mode = ::fstat(source->descriptor, &sourceStatus) == 0 ? (sourceStatus.st_mode & 07777) : 0600;
    // O_CREAT with O_EXCL fails on an existing name, a dangling link included, so the check and
    // the claim are one step.
    const int target = openFile(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (target < 0) {
        // Saved first, because closeFile may change errno.
        const int error = errno;
        closeFile(source->descriptor);
        if (error == EEXIST)
            return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination);
        return VeskError::posix(error, destination);
    }
    VeskStatus status = copyContent(source->descriptor, target, staged, destination);
    if (status) {
        // The data has to reach the disk before the staged name goes; otherwise a crash could
        // leave one name with incomplete content.
        if (const int error = syncDescriptor(target, destination))
            status = VeskError::posix(error, destination);
    }
    closeFile(source->descriptor);
    // Both descriptors are closed whatever happened before. Some file systems report a failed
    // write only at close, so that error counts too, but it does not hide an earlier one.
    if (const int error = closeFile(target); error != 0 && status)
        status = VeskError::posix(error, destination);
    if (status) {
        // Both files are read again by name, and their digests must match. The limit of 0 has no
        // effect because `unbounded` is true.
        auto stagedDigest = readFileForVerification(staged, 0, true);
        auto copiedDigest = readFileForVerification(destination, 0, true);
        if (!stagedDigest)
            status = stagedDigest.error();
        else if (!copiedDigest)
            status = copiedDigest.error();
        else if (*stagedDigest != *copiedDigest)
            status = VeskError::file(VeskFileErrorCode::fileWriteUnknown, destination);
    }
    // Past the exclusive create the destination is this function's own file and may be removed.
    // The earlier returns leave a file that belongs to someone else alone.
    if (!status) {
        (void)removeItemIfPresent(destination);
        return status;
    }
    return dropStagedName(staged, destination);
}

} // namespace

// Commits a staged file without replacing an existing destination, in up to three ways: a rename
// that refuses to replace, a hard link followed by removal of the staged name, and an exclusive
// copy. The next way is tried only when the error says that the last one cannot work here. For
// example, EINVAL from the rename and then EPERM from the link lead to the copy, while EEXIST ends
// the commit at once as fileWriteFileExists.
VeskStatus linkItem(const QString& staged, const QString& destination)
{
    const int renameError = renameNoReplace(staged, destination);
    if (renameError == 0)
        return {};
    if (renameError == EEXIST)
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination);
    if (!noReplaceRenameIsUnsupported(renameError))
        return VeskError::posix(renameError, staged);

    const int linkError = hardLink(staged, destination);
    if (linkError == EEXIST)
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination);
    // For a moment the file has both names; dropStagedName brings it back to one.
    if (linkError == 0)
        return dropStagedName(staged, destination);
    if (!linkIsRefused(linkError))
        return VeskError::posix(linkError, staged);
    // Only on this way does the destination name appear before its content is complete, which is
    // why it comes last.
    return copyExclusively(staged, destination);
}

// Keeps `from`, unlike linkItem. After a link both names share one file, so a write in place
// through one shows in the other; after a copy they are independent. An existing `to` is not a
// refused link and comes back as the POSIX error EEXIST.
VeskStatus linkOrCopyItem(const QString& from, const QString& to)
{
    const int error = hardLink(from, to);
    if (error == 0)
        return {};
    if (linkIsRefused(error))
        return copyItem(from, to);
    return VeskError::posix(error, from);
}

// Makes a new file only: an existing `to` is left alone and reported as EEXIST. Unlike
// copyExclusively it neither syncs nor compares the copy, so a caller that needs it on disk must
// sync it.
VeskStatus copyItem(const QString& from, const QString& to)
{
    auto source = openRegularFile(from);
    if (!source)
        return source.error();
    struct stat status {};
    mode_t mode = 0600;
    if (::fstat(source->descriptor, &status) == 0)
        mode = status.st_mode & 07777;
    const int target = openFile(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (target < 0) {
        // Built before the close below, while errno still belongs to the failed open.
        const VeskError error = posixError(to);
        closeFile(source->descriptor);
        return error;
    }
    VeskStatus result = copyContent(source->descriptor, target, from, to);
    closeFile(source->descriptor);
    if (const int error = closeFile(target); error != 0 && result)
        result = VeskError::posix(error, to);
    // A partial copy must not pass for a whole one, so its name is removed; the first error is
    // what the caller sees.
    if (!result)
        (void)removeItemIfPresent(to);
    return result;
}

VeskStatus copyPOSIXAttributes(const QString& from, const QString& to)
{
    struct stat source {};
    struct stat target {};
    if (::stat(nativePath(from).constData(), &source) != 0)
        return posixError(from);
    if (::stat(nativePath(to).constData(), &target) != 0)
        return posixError(to);
    const mode_t sourceMode = source.st_mode & 07777;
    const bool modeDiffers = sourceMode != (target.st_mode & 07777);
    const bool ownerDiffers = source.st_uid != target.st_uid;
    const bool groupDiffers = source.st_gid != target.st_gid;
    // With nothing to change no call is made, so a caller who may not change the file still
    // succeeds.
    if (!modeDiffers && !ownerDiffers && !groupDiffers)
        return {};
    const QByteArray native = nativePath(to);
    // Owner first: chown clears set-id bits, which the mode then restores.
    if (ownerDiffers || groupDiffers) {
        // An id of -1 tells chown to leave that one as it is, so a differing group alone does not
        // ask for a change of owner.
        if (::chown(native.constData(), ownerDiffers ? source.st_uid : static_cast<uid_t>(-1),
                groupDiffers ? source.st_gid : static_cast<gid_t>(-1)) != 0)
            return posixError(to);
    }
    // modeDiffers was worked out before the chown. With mode 04755 on both files and different
    // groups it is false, yet the chown may have cleared the set-id bit, so chmod must run all the
    // same.
    const bool setIdBitsCleared = (ownerDiffers || groupDiffers) && (sourceMode & (S_ISUID | S_ISGID)) != 0;
    if ((modeDiffers || setIdBitsCleared) && ::chmod(native.constData(), sourceMode) != 0)
        return posixError(to);
    return {};
}

// ---- Digest of a file and staging handles ----------------------------------

VeskResult<internal::VerifiedFile> internal::readFileForVerificationDetailed(const QString& file,
    qint64 maximumBytes, bool unbounded)
{
    auto opened = openRegularFile(file);
    if (!opened)
        return opened.error();
    // Closes the descriptor on every return below. A returned error is built before this
    // destructor runs, so posixError still reads the right errno.
    struct Closer {
        int descriptor;
        ~Closer() { closeFile(descriptor); }
    } closer{opened->descriptor};

    const qint64 reportedSize = opened->size;
    // Only `unbounded` lifts the limit; without it a negative maximum refuses any file, even an
    // empty one.
    if (!unbounded && (maximumBytes < 0 || reportedSize > maximumBytes))
        return VeskError::file(VeskFileErrorCode::fileReadTooLarge, file);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();

    std::vector<char> buffer(kChunkBytes);
    VeskSha256 hash;
    qint64 total = 0;
    for (;;) {
        const ssize_t count = readSome(opened->descriptor, buffer.data(), buffer.size());
        if (count < 0)
            return posixError(file);
        if (count == 0)
            break;
        total += count;
        // The earlier test saw the size at opening. This one stops a file that grows while it is
        // read, before the extra piece enters the hash.
        if (!unbounded && total > maximumBytes)
            return VeskError::file(VeskFileErrorCode::fileReadTooLarge, file);
        hash.update(buffer.data(), static_cast<std::size_t>(count));
        // Asked after each piece, so cancelling a long read waits for at most one more buffer.
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
    }
    // The bytes read must add up to the size at opening: 100000 bytes arrive as, say, 65536 and
    // 34464. Any other total means that the file changed meanwhile.
    if (total != reportedSize)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, file);
    struct stat status {};
    if (::fstat(opened->descriptor, &status) != 0)
        return posixError(file);
    // Also catches a file whose size changed after the last read.
    if (status.st_size != reportedSize)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, file);
    // Identity, size and modification time travel with the digest, so isSameUnchangedFile can
    // later compare them without reading the content again.
    return internal::VerifiedFile{hash.finish(), status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// A dangling link counts as missing, and so does a path that stat cannot reach for another reason,
// such as a folder without search permission.
bool internal::existsFollowingLinks(const QString& path)
{
    struct stat status {};
    return ::stat(nativePath(path).constData(), &status) == 0;
}

VeskResult<qint64> internal::regularFileSize(const QString& path)
{
    auto opened = openRegularFile(path);
    if (!opened)
        return opened.error();
    closeFile(opened->descriptor);
    return opened->size;
}

VeskResult<struct stat> internal::statRegularFile(const QString& path)
{
    auto opened = openRegularFile(path);
    if (!opened)
        return opened.error();
    // Asked of the open descriptor, not the path, so the answer describes the very file that
    // openRegularFile accepted even if the name is replaced meanwhile.
    struct stat status {};
    const bool ok = ::fstat(opened->descriptor, &status) == 0;
    // Taken before closeFile, which may change errno.
    const VeskError error = ok ? VeskError{} : posixError(path);
    closeFile(opened->descriptor);
    if (!ok)
        return error;
    return status;
}

// A file swapped in by rename normally has another inode and fails even with equal content; a
// write in place shows in the size or the time, compared to the nanosecond. The content itself is
// not read.
bool internal::isSameUnchangedFile(const VerifiedFile& verified, const struct stat& status)
{
    return verified.device == status.st_dev && verified.inode == status.st_ino && verified.size == status.st_size
        && verified.modified.tv_sec == status.st_mtim.tv_sec && verified.modified.tv_nsec == status.st_mtim.tv_nsec;
}

VeskResult<VeskSha256Digest> readFileForVerification(const QString& file, qint64 maximumBytes, bool unbounded)
{
    auto verified = internal::readFileForVerificationDetailed(file, maximumBytes, unbounded);
    if (!verified)
        return verified.error();
    return verified->digest;
}

VeskResult<VeskFileHandle> makeFileHandle(const QString& file, unsigned permissions)
{
    const QString path = standardizedPath(file);
    // O_EXCL makes sure that the handle never writes into an existing file. The mask 0777 drops
    // set-id and sticky bits from the requested permissions.
    const int descriptor = openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        static_cast<mode_t>(permissions & 0777));
    if (descriptor < 0)
        return posixError(path);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const VeskError error = posixError(path);
        closeFile(descriptor);
        return error;
    }
    if (!S_ISREG(status.st_mode) || status.st_size != 0) {
        closeFile(descriptor);
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
    }
    return VeskFileHandle(descriptor, path);
}

// For callers with no use for the result. The handle is empty afterwards, so its destructor does
// nothing.
void closeFileHandle(VeskFileHandle& handle)
{
    (void)handle.close();
}

VeskStatus internal::linkOrCopyHeld(const QString& from, const QString& to, VeskStagingFileLock& held)
{
    // Another process's sweep may take the new name in the moment before it
    // is held; the name is then free again and the copy is simply made anew.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        // A failure to make the name, EEXIST included, ends the work at once; only a name lost
        // after it was made is worth another round.
        if (VeskStatus made = linkOrCopyItem(from, to); !made)
            return made;
        auto lock = VeskStagingFileLock::hold(to);
        if (lock) {
            // `held` is assigned on success only, so after a failure the caller's lock is as it
            // was.
            held = std::move(*lock);
            return {};
        }
        // ENOENT means that the name is free again. After any other error it may still exist, and
        // a new round would only meet EEXIST. The third ENOENT is returned to the caller.
        if (attempt == kAttempts || !lock.error().isPosix(ENOENT))
            return lock.error();
    }
}

VeskResult<internal::HeldStagingFile> internal::createHeldStagingFile(const QString& directory, QLatin1String prefix,
    const std::function<VeskResult<VeskFileHandle>(const QString& path)>& create)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        // Each round draws a new UUID, so a retry does not collide with the file of the round
        // before.
        const QString path = directory + QLatin1Char('/') + prefix + makeUuidString();
        // No sweep claims anything here from before the file is made until
        // it is held.
        const VeskStagingFolderGuard guard(directory);
        // An error from `create` is final; only a failed hold leads to another round. The guard
        // belongs to one round and is released before the next takes its own.
        auto handle = create(path);
        if (!handle)
            return handle.error();
        auto lock = VeskStagingFileLock::hold(handle->descriptor(), path);
        // The open handle and its lock leave together, so the caller receives a file that is
        // already held. The guard goes only after both have been moved into the result.
        if (lock)
            return HeldStagingFile{path, std::move(*handle), std::move(*lock)};
        if (attempt == kAttempts)
            return lock.error();
    }
}

} // namespace VeskAtomicPersistence

} // namespace vesk
