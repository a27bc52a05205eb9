// Every store's save: the new content reaches the state file only by the
// commit of a complete, synced, verified staging file, and the previous
// content is kept as the hidden ".<name>.backup" sibling.

#include "VeskAtomicPersistence.h"

#include "VeskPersistenceInternal.h"
#include "VeskPosixCalls.h"
#include "VeskStreamedDataSink.h"
#include "VeskTaskContext.h"
#include "VeskUuid.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <system_error>
#include <sys/stat.h>

namespace vesk::VeskAtomicPersistence {

using namespace posixcalls;

namespace {

// From this size on the data is hashed on a second thread while the staging
// file is written and synced; below it a thread costs more than it saves.
constexpr qsizetype kParallelHashMinimumBytes = 4 * 1024 * 1024;

// Starts `work` on a thread of its own; an invalid future when no thread can
// be started, in which case the caller does the work itself.
template <typename Work>
auto startOnThread(Work work) -> std::future<decltype(work())>
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}



// Creates a staging file exclusively, with the default permissions of a new file.
VeskResult<VeskFileHandle> createStagingFile(const QString& path)
{
    const int descriptor = openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return VeskError::posix(errno, path);
    return VeskFileHandle(descriptor, path);
}

// Writes all of `data` into the new staging file and closes it (it stays held).
VeskStatus writeStagingFile(internal::HeldStagingFile& staging, const QByteArray& data)
{
    VeskStatus written = writeAll(staging.handle.descriptor(), data.constData(), static_cast<std::size_t>(data.size()),
        staging.path);
    VeskStatus closed = staging.handle.close();
    return written ? closed : written;
}

// Checks that the backup holds exactly `data` before a primary is restored
// from it; the backup itself is not changed.
VeskStatus verifyBackupMatches(const QString& backup, qint64 dataSize, const VeskSha256Digest& expected,
    qint64 maximumBytes)
{
    auto size = internal::regularFileSize(backup);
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

// Makes the backup hold the previous primary's content, verified, before
// the primary is replaced.
VeskStatus refreshBackup(const QString& primary, const QString& backup, const QString& directory,
    qint64 maximumBytes)
{
    const QString backupStaging = directory + QLatin1Char('/') + internal::kBackupStagingPrefix + makeUuidString();
    // The previous primary is never written in place (only ever replaced by
    // rename), so a second link to it is as good a copy as a duplicate of its
    // bytes and costs no write; file systems without links get a copy.
    VeskStagingFileLock held; // until the backup staging file is gone
    VeskStatus status = internal::linkOrCopyHeld(primary, backupStaging, held);
    const auto primaryIdentity = fileIdentity(primary);
    const bool linked = status && primaryIdentity && fileIdentity(backupStaging) == primaryIdentity;
    VeskCommitOptions options;
    options.allowReplace = true;
    options.maximumBytes = maximumBytes;
    if (status && !linked) {
        // A copy is checked byte for byte against the previous primary.
        auto previousDigest = readFileForVerification(primary, maximumBytes, false);
        if (previousDigest)
            options.expectedDigest = *previousDigest;
        else
            status = previousDigest.error();
    }
    if (status)
        status = synchronizeFile(backupStaging);
    if (status)
        status = commitStagedFile(backupStaging, backup, options);
    // A link is checked by being the very same file as the previous primary.
    if (status && linked && fileIdentity(backup) != primaryIdentity)
        status = VeskError::file(VeskFileErrorCode::fileWriteUnknown, backup);
    (void)removeItemIfPresent(backupStaging);
    return status;
}

using Producer = std::function<VeskStatus(VeskStreamedDataSink&)>;

// What a write puts at its destination: bytes in memory, or a document
// that `produce` streams a block at a time.
struct StagedWrite {
    const QByteArray* data;
    const Producer* produce;
    QString destination;
    QString directory;
    QString backup;
    qint64 maximumBytes;
    bool restore;
};

// Hashes `data` and writes, syncs and reads back the staging file. Large
// documents are hashed and read back on second threads while this one
// writes and syncs, so the checks cost little more than the write itself.
struct StagingResult {
    VeskStatus status;
    VeskSha256Digest expectedDigest{};
    std::optional<internal::VerifiedFile> verified;
};

// Checks the synced staging file against what was handed over: its size,
// then its digest (read back by `readResult`, or here).
template <typename ReadBack>
void verifyStaging(const StagedWrite& write, const QString& staging, qint64 expectedBytes, StagingResult& result,
    std::optional<VeskResult<internal::VerifiedFile>>& readResult, ReadBack readBack)
{
    auto stagedSize = internal::regularFileSize(staging);
    if (!stagedSize) {
        result.status = stagedSize.error();
        return;
    }
    if (*stagedSize > write.maximumBytes) {
        result.status = VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, staging);
        return;
    }
    if (*stagedSize != expectedBytes) {
        result.status = VeskError::file(VeskFileErrorCode::fileWriteUnknown, staging);
        return;
    }
    if (!readResult)
        readResult = readBack();
    if (!*readResult) {
        result.status = readResult->error();
        return;
    }
    if ((*readResult)->digest != result.expectedDigest) {
        result.status = VeskError::file(VeskFileErrorCode::fileWriteUnknown, staging);
        return;
    }
    result.verified = readResult->value();
}

// Streams the producer's document into the staging file, hashing it on the
// way, then syncs it and reads it back (on a second thread while it syncs).
StagingResult writeAndVerifyStreamedStaging(const StagedWrite& write, internal::HeldStagingFile& held)
{
    const QString& staging = held.path;
    StagingResult result;
    const std::stop_token task = VeskTaskContext::currentStopToken();
    auto readBack = [&, task] {
        VeskTaskContext::Scope scope(task);
        return internal::readFileForVerificationDetailed(staging, write.maximumBytes, false);
    };
    VeskSha256 digest;
    qint64 written = 0;
    {
        VeskStreamedDataSink sink(held.handle.descriptor(), staging);
        sink.hashInto(&digest);
        sink.limitTo(write.maximumBytes, write.destination);
        result.status = (*write.produce)(sink);
        if (result.status)
            result.status = sink.flush();
        written = sink.totalBytes();
    }
    const VeskStatus closed = held.handle.close();
    if (result.status)
        result.status = closed;
    if (result.status && written < 1)
        result.status = VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, write.destination);
    if (!result.status)
        return result;
    result.expectedDigest = digest.finish();

    std::future<VeskResult<internal::VerifiedFile>> stagedDigest;
    if (written >= kParallelHashMinimumBytes)
        stagedDigest = startOnThread(readBack);
    result.status = synchronizeFile(staging);
    std::optional<VeskResult<internal::VerifiedFile>> readResult;
    if (stagedDigest.valid())
        readResult = stagedDigest.get();
    if (!result.status)
        return result;
    verifyStaging(write, staging, written, result, readResult, readBack);
    return result;
}

StagingResult writeAndVerifyStaging(const StagedWrite& write, internal::HeldStagingFile& held)
{
    if (write.produce)
        return writeAndVerifyStreamedStaging(write, held);
    const QString& staging = held.path;
    const QByteArray& data = *write.data;
    StagingResult result;
    const bool parallel = data.size() >= kParallelHashMinimumBytes;
    const std::stop_token task = VeskTaskContext::currentStopToken();
    auto readBack = [&, task] {
        VeskTaskContext::Scope scope(task);
        return internal::readFileForVerificationDetailed(staging, write.maximumBytes, false);
    };

    std::future<VeskSha256Digest> dataDigest;
    if (parallel)
        dataDigest = startOnThread([&data] { return VeskSha256::digest(data); });
    if (!dataDigest.valid())
        result.expectedDigest = VeskSha256::digest(data);

    result.status = writeStagingFile(held, data);
    std::future<VeskResult<internal::VerifiedFile>> stagedDigest;
    if (result.status && parallel)
        stagedDigest = startOnThread(readBack);
    if (result.status)
        result.status = synchronizeFile(staging);
    if (dataDigest.valid())
        result.expectedDigest = dataDigest.get();
    std::optional<VeskResult<internal::VerifiedFile>> readResult;
    if (stagedDigest.valid())
        readResult = stagedDigest.get();
    if (!result.status)
        return result;
    verifyStaging(write, staging, data.size(), result, readResult, readBack);
    return result;
}

VeskStatus writeAtomically(const StagedWrite& write, internal::HeldStagingFile& held)
{
    const QString& staging = held.path;
    const StagingResult staged = writeAndVerifyStaging(write, held);
    if (!staged.status)
        return staged.status;
    const VeskSha256Digest& expectedDigest = staged.expectedDigest;

    QString strayBackup; // a backup left without its primary; set aside after the commit
    if (write.restore) {
        if (internal::existsFollowingLinks(write.destination))
            return VeskError::file(VeskFileErrorCode::fileWriteUnknown, write.destination);
        if (VeskStatus matches = verifyBackupMatches(write.backup, write.data->size(), expectedDigest,
                write.maximumBytes);
            !matches)
            return matches;
    } else {
        // Copies a loader refused are kept, never written over; a link or a
        // folder a loader found at the destination's name is moved aside
        // the same way, never followed.
        struct stat before {};
        const bool blocked = ::lstat(nativePath(write.destination).constData(), &before) == 0 && !S_ISREG(before.st_mode);
        if (auto setAside = setAsideRefusedCopies(write.destination); !setAside)
            return setAside.error();
        struct stat after {};
        const bool blockingEntryMoved = blocked && ::lstat(nativePath(write.destination).constData(), &after) != 0;

        if (internal::existsFollowingLinks(write.destination)) {
            auto previousSize = internal::regularFileSize(write.destination);
            if (!previousSize)
                return previousSize.error();
            if (*previousSize < 1 || *previousSize > write.maximumBytes) {
                {
                    std::lock_guard guard(writeLock());
                    (void)moveCorruptFileAside(write.destination);
                }
                if (internal::existsFollowingLinks(write.destination))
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
            // A backup beside a link or folder that was just moved aside is
            // what the loader started from: it stays the backup.
            struct stat status {};
            if (::lstat(nativePath(write.backup).constData(), &status) == 0) {
                if (S_ISREG(status.st_mode)) {
                    if (!blockingEntryMoved)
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
    options.expectedDigest = expectedDigest;
    if (VeskStatus committed = internal::commitVerifiedStagedFile(staging, write.destination, options, *staged.verified);
        !committed)
        return committed;

    if (!strayBackup.isEmpty()) {
        // The new primary is in place; the old backup no longer belongs to
        // it. If it cannot be moved it stays rather than being deleted.
        std::lock_guard guard(writeLock());
        (void)moveCorruptFileAside(strayBackup);
    }
    return {};
}

} // namespace

namespace {

VeskStatus performStagedWrite(const QByteArray* data, const Producer* produce, const QString& destinationPath,
    qint64 maximumBytes, bool restore)
{
    std::lock_guard guard(writeLock());
    const QString destination = standardizedPath(destinationPath);
    const QString directory = QFileInfo(destination).path();
    if (VeskStatus made = createParentDirectory(directory); !made)
        return made;
    removeStaleStagingFiles(directory);

    const StagedWrite write{data, produce, destination, directory, backupPath(destination), maximumBytes, restore};
    // Held until this write is over, so that no sweep takes it meanwhile.
    auto staging = internal::createHeldStagingFile(directory, internal::kStagingPrefix, createStagingFile);
    if (!staging)
        return staging.error();
    const VeskStatus result = writeAtomically(write, *staging);
    // Gone after a successful commit; removed after every failure.
    (void)removeItemIfPresent(staging->path);
    return result;
}

} // namespace

VeskStatus performWrite(const QByteArray& data, const QString& destinationPath, qint64 maximumBytes, bool restore)
{
    if (data.isEmpty() || maximumBytes <= 0 || data.size() > maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, destinationPath);
    return performStagedWrite(&data, nullptr, destinationPath, maximumBytes, restore);
}

VeskStatus write(const QByteArray& data, const QString& destination, qint64 maximumBytes)
{
    return performWrite(data, destination, maximumBytes, false);
}

VeskStatus write(const Producer& produce, const QString& destination, qint64 maximumBytes)
{
    if (maximumBytes <= 0)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, destination);
    return performStagedWrite(nullptr, &produce, destination, maximumBytes, false);
}

VeskStatus restorePrimary(const QByteArray& data, const QString& destination, qint64 maximumBytes)
{
    return performWrite(data, destination, maximumBytes, true);
}

} // namespace vesk::VeskAtomicPersistence
