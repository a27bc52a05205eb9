// Every store's save: the new content reaches the state file only by the
// commit of a complete, synced, verified staging file, and the previous
// content is kept as the hidden ".<name>.backup" sibling.

#include "VeskAtomicPersistence.h"

#include "VeskPosixCalls.h"
#include "VeskUuid.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace vesk::VeskAtomicPersistence {

using namespace posixcalls;

namespace {

// From this size on the data is hashed on a second thread while the staging
// file is written and synced; below it a thread costs more than it saves.
constexpr qsizetype kParallelHashMinimumBytes = 4 * 1024 * 1024;

bool existsFollowingLinks(const QString& path)
{
    struct stat status {};
    return ::stat(nativePath(path).constData(), &status) == 0;
}

VeskResult<qint64> regularFileSize(const QString& path)
{
    auto opened = openRegularFile(path);
    if (!opened)
        return opened.error();
    closeFile(opened->descriptor);
    return opened->size;
}

// Creates the staging file exclusively (default permissions of a new file)
// and writes all of `data` into it.
VeskStatus writeStagingFile(const QString& staging, const QByteArray& data)
{
    const int descriptor = openFile(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return VeskError::posix(errno, staging);
    VeskStatus written = writeAll(descriptor, data.constData(), static_cast<std::size_t>(data.size()), staging);
    const int closeError = closeFile(descriptor);
    if (written && closeError != 0)
        return VeskError::posix(closeError, staging);
    return written;
}

// Checks that the backup holds exactly `data` before a primary is restored
// from it; the backup itself is not changed.
VeskStatus verifyBackupMatches(const QString& backup, qint64 dataSize, const VeskSha256Digest& expected,
    qint64 maximumBytes)
{
    auto size = regularFileSize(backup);
    if (!size)
        return size.error();
    if (*size > maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, backup);
    if (*size != dataSize)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, backup);
    auto digest = readFileForVerification(backup, maximumBytes, false);
    if (!digest)
        return digest.error();
    if (*digest != expected)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, backup);
    return {};
}

// Makes the backup hold the previous primary's content, verified by digest,
// before the primary is replaced.
VeskStatus refreshBackup(const QString& primary, const QString& backup, const QString& directory,
    qint64 maximumBytes)
{
    auto previousDigest = readFileForVerification(primary, maximumBytes, false);
    if (!previousDigest)
        return previousDigest.error();
    const QString backupStaging = directory + QStringLiteral("/.vesk-backup-staging-") + makeUuidString();
    // The previous primary is never written in place (only replaced by
    // rename), so a second link to it is as good a copy as a duplicate of
    // its bytes and costs no write; file systems without links get a copy.
    VeskStatus status = linkOrCopyItem(primary, backupStaging);
    if (status)
        status = synchronizeFile(backupStaging);
    if (status) {
        VeskCommitOptions options;
        options.allowReplace = true;
        options.maximumBytes = maximumBytes;
        options.expectedDigest = *previousDigest;
        status = commitStagedFile(backupStaging, backup, options);
    }
    (void)removeItemIfPresent(backupStaging);
    return status;
}

struct StagedWrite {
    const QByteArray& data;
    QString destination;
    QString directory;
    QString backup;
    qint64 maximumBytes;
    bool restore;
};

VeskStatus writeAtomically(const StagedWrite& write, const QString& staging)
{
    std::future<VeskSha256Digest> parallelDigest;
    std::optional<VeskSha256Digest> expectedDigest;
    if (write.data.size() >= kParallelHashMinimumBytes)
        parallelDigest = std::async(std::launch::async, [&data = write.data] { return VeskSha256::digest(data); });
    else
        expectedDigest = VeskSha256::digest(write.data);

    VeskStatus staged = writeStagingFile(staging, write.data);
    if (staged)
        staged = synchronizeFile(staging);
    if (parallelDigest.valid())
        expectedDigest = parallelDigest.get();
    if (!staged)
        return staged;

    auto stagedSize = regularFileSize(staging);
    if (!stagedSize)
        return stagedSize.error();
    if (*stagedSize > write.maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, staging);
    if (*stagedSize != write.data.size())
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, staging);
    // The staged bytes are read back and compared with the digest by the
    // commit below, under the same lock, before anything is renamed.

    QString strayBackup; // a backup left without its primary; set aside after the commit
    if (write.restore) {
        if (existsFollowingLinks(write.destination))
            return VeskError::file(VeskFileErrorCode::fileWriteUnknown, write.destination);
        if (VeskStatus matches = verifyBackupMatches(write.backup, write.data.size(), *expectedDigest,
                write.maximumBytes);
            !matches)
            return matches;
    } else {
        // Copies a loader refused are kept, never written over.
        if (auto setAside = setAsideRefusedCopies(write.destination); !setAside)
            return setAside.error();

        if (existsFollowingLinks(write.destination)) {
            auto previousSize = regularFileSize(write.destination);
            if (!previousSize)
                return previousSize.error();
            if (*previousSize < 1 || *previousSize > write.maximumBytes) {
                {
                    std::lock_guard guard(writeLock());
                    (void)moveCorruptFileAside(write.destination);
                }
                if (existsFollowingLinks(write.destination))
                    return VeskError::file(VeskFileErrorCode::fileWriteUnknown, write.destination);
            } else if (VeskStatus refreshed = refreshBackup(write.destination, write.backup, write.directory,
                           write.maximumBytes);
                !refreshed) {
                return refreshed;
            }
        } else {
            // Without a primary the backup may be the only copy of the
            // user's data: it is set aside only once the new primary is in
            // place, and kept as a corrupt copy rather than deleted. Anything
            // at that name that is not a regular file holds no data.
            struct stat status {};
            if (::lstat(nativePath(write.backup).constData(), &status) == 0) {
                if (S_ISREG(status.st_mode)) {
                    strayBackup = write.backup;
                } else {
                    auto removed = removeItemIfPresent(write.backup);
                    if (!removed)
                        return removed.error();
                    if (*removed) {
                        if (VeskStatus synced = synchronizeDirectory(write.directory); !synced)
                            return synced;
                    }
                }
            }
        }
    }

    VeskCommitOptions options;
    options.allowReplace = true;
    options.maximumBytes = write.maximumBytes;
    options.expectedDigest = *expectedDigest;
    if (VeskStatus committed = commitStagedFile(staging, write.destination, options); !committed)
        return committed;

    if (!strayBackup.isEmpty()) {
        std::lock_guard guard(writeLock());
        if (!moveCorruptFileAside(strayBackup)) {
            // An empty stray backup holds nothing and cannot be moved as a
            // readable copy; anything else stays rather than being deleted.
            struct stat status {};
            if (::lstat(nativePath(strayBackup).constData(), &status) == 0 && S_ISREG(status.st_mode)
                && status.st_size == 0)
                (void)removeItemIfPresent(strayBackup);
        }
    }
    return {};
}

} // namespace

VeskStatus performWrite(const QByteArray& data, const QString& destinationPath, qint64 maximumBytes, bool restore)
{
    if (data.isEmpty() || maximumBytes <= 0 || data.size() > maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, destinationPath);

    std::lock_guard guard(writeLock());
    const QString destination = standardizedPath(destinationPath);
    const QString directory = QFileInfo(destination).path();
    if (VeskStatus made = createParentDirectory(directory); !made)
        return made;
    removeStaleStagingFiles(directory);

    const StagedWrite write{data, destination, directory, backupPath(destination), maximumBytes, restore};
    const QString staging = directory + QStringLiteral("/.vesk-staging-") + makeUuidString();
    const VeskStatus result = writeAtomically(write, staging);
    // Gone after a successful commit; removed after every failure. A
    // failure to create it must not remove someone else's file of that name.
    if (!(result.error().isPosix(EEXIST) && result.error().path == staging))
        (void)removeItemIfPresent(staging);
    return result;
}

VeskStatus write(const QByteArray& data, const QString& destination, qint64 maximumBytes)
{
    return performWrite(data, destination, maximumBytes, false);
}

VeskStatus restorePrimary(const QByteArray& data, const QString& destination, qint64 maximumBytes)
{
    return performWrite(data, destination, maximumBytes, true);
}

} // namespace vesk::VeskAtomicPersistence
