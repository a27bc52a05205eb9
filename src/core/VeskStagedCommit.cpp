// Moving a complete staged file to its final name: verified before, a
// rollback copy of what it replaces, verified again after the rename, and the
// old file put back when that fails.

#include "VeskAtomicPersistence.h"

#include "VeskFileSystemFaults.h"
#include "VeskPersistenceInternal.h"
#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"
#include "VeskUuid.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace vesk::VeskAtomicPersistence {

using namespace posixcalls;

namespace {

VeskStatus checkCancellationIf(bool enabled)
{
    return enabled ? VeskTaskContext::checkCancellation() : VeskStatus{};
}



// Checks the committed destination against the staged size and digest.
// When the destination is the very file whose digest was just verified
// (same device, inode, size and modification time: a rename moves the file,
// never its bytes), reading it again would only hash the same bytes again,
// so the digest is read again only when it is not.
VeskStatus verifyCommitted(const QString& destination, qint64 stagedSize, const VeskCommitOptions& options,
    const std::optional<internal::VerifiedFile>& stagedVerified)
{
    auto status = internal::statRegularFile(destination);
    if (!status)
        return status.error();
    const qint64 size = status->st_size;
    if (!options.unbounded && (options.maximumBytes < 0 || size > options.maximumBytes))
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, destination);
    if (size != stagedSize)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, destination);
    if (!options.expectedDigest)
        return {};
    if (stagedVerified && internal::isSameUnchangedFile(*stagedVerified, *status)) {
        // The digest read would observe cancellation here; so does its stand-in.
        return VeskTaskContext::checkCancellation();
    }
    auto digest = readFileForVerification(destination, options.maximumBytes, options.unbounded);
    if (!digest)
        return digest.error();
    if (*digest != *options.expectedDigest)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, destination);
    return {};
}

VeskStatus replaceExisting(const QString& staged, const QString& destination, const QString& directory,
    qint64 stagedSize, const VeskCommitOptions& options, const std::optional<internal::VerifiedFile>& stagedVerified)
{
    // A symbolic link or a non-regular destination is never replaced.
    if (auto opened = openRegularFile(destination); !opened)
        return opened.error();
    else
        closeFile(opened->descriptor);
    if (!options.allowReplace)
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination);
    if (options.preserveAttributes) {
        if (VeskStatus copied = copyPOSIXAttributes(destination, staged); !copied)
            return copied;
    }

    const QString rollback = directory + QLatin1Char('/') + internal::kReplacedPrefix + QFileInfo(destination).fileName()
        + QLatin1Char('-') + makeUuidString();
    // Held while this commit may still need it, so that no sweep takes it.
    VeskStagingFileLock rollbackHeld;
    VeskStatus prepared = checkCancellationIf(options.checkCancellation);
    if (prepared)
        prepared = internal::linkOrCopyHeld(destination, rollback, rollbackHeld);
    if (prepared)
        prepared = synchronizeFile(rollback);
    if (prepared)
        prepared = synchronizeDirectory(directory);
    if (prepared)
        prepared = checkCancellationIf(options.checkCancellation);
    if (!prepared) {
        (void)removeItemIfPresent(rollback);
        return prepared;
    }

    if (VeskStatus renamed = renameItem(staged, destination); !renamed) {
        (void)removeItemIfPresent(rollback);
        return renamed;
    }
    VeskFileSystemFaults::runAfterCommitRenameHook(destination);

    const VeskStatus verified = verifyCommitted(destination, stagedSize, options, stagedVerified);
    if (verified) {
        (void)removeItemIfPresent(rollback);
        return synchronizeDirectory(directory);
    }

    // Put the old file back by renaming the rollback copy straight over the
    // destination: atomic, so a crash here never leaves no file at all.
    if (!renameItem(rollback, destination) || !synchronizeDirectory(directory))
        return verified.error(); // the rollback copy stays; the sweep keeps it
    (void)removeItemIfPresent(rollback);
    return verified.error();
}

} // namespace

namespace {

VeskStatus commit(const QString& stagedPath, const QString& destinationPath, const VeskCommitOptions& options,
    const internal::VerifiedFile* preverified)
{
    const QString staged = standardizedPath(stagedPath);
    const QString destination = standardizedPath(destinationPath);
    const QString directory = QFileInfo(destination).path();

    if (VeskStatus cancelled = checkCancellationIf(options.checkCancellation); !cancelled)
        return cancelled;
    if (VeskStatus made = createParentDirectory(directory); !made)
        return made;
    removeStaleStagingFiles(directory);
    if (VeskStatus inside = verifyParentDirectory(staged, directory); !inside)
        return inside;
    if (VeskStatus synced = synchronizeFile(staged); !synced)
        return synced;

    auto stagedSize = internal::regularFileSize(staged);
    if (!stagedSize)
        return stagedSize.error();
    if (!options.unbounded && (options.maximumBytes < 0 || *stagedSize > options.maximumBytes))
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, staged);
    if (*stagedSize < 1)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, staged);
    std::optional<internal::VerifiedFile> stagedVerified;
    if (options.expectedDigest && preverified && preverified->digest == *options.expectedDigest) {
        auto status = internal::statRegularFile(staged);
        if (status && internal::isSameUnchangedFile(*preverified, *status))
            stagedVerified = *preverified;
    }
    if (options.expectedDigest && !stagedVerified) {
        auto verified = internal::readFileForVerificationDetailed(staged, options.maximumBytes, options.unbounded);
        if (!verified)
            return verified.error();
        if (verified->digest != *options.expectedDigest)
            return VeskError::file(VeskFileErrorCode::fileWriteUnknown, staged);
        stagedVerified = *verified;
    }

    if (internal::existsFollowingLinks(destination))
        return replaceExisting(staged, destination, directory, *stagedSize, options, stagedVerified);

    if (VeskStatus cancelled = checkCancellationIf(options.checkCancellation); !cancelled)
        return cancelled;
    if (!options.allowReplace) {
        if (VeskStatus linked = linkItem(staged, destination); !linked)
            return linked;
        return synchronizeDirectory(directory);
    }

    if (VeskStatus renamed = renameItem(staged, destination); !renamed)
        return renamed;
    VeskFileSystemFaults::runAfterCommitRenameHook(destination);
    if (VeskStatus verified = verifyCommitted(destination, *stagedSize, options, stagedVerified); !verified) {
        (void)removeItemIfPresent(destination);
        (void)synchronizeDirectory(directory);
        return verified;
    }
    return synchronizeDirectory(directory);
}

} // namespace

VeskStatus commitStagedFile(const QString& staged, const QString& destination, const VeskCommitOptions& options)
{
    return commit(staged, destination, options, nullptr);
}

VeskStatus internal::commitVerifiedStagedFile(const QString& staged, const QString& destination,
    const VeskCommitOptions& options, const VerifiedFile& stagedVerified)
{
    return commit(staged, destination, options, &stagedVerified);
}

VeskStatus writeStreamedData(const QString& destinationPath, const QString& label,
    const std::function<VeskStatus(VeskStreamedDataSink&)>& produce)
{
    Q_UNUSED(label);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled;

    const QString destination = standardizedPath(destinationPath);
    // Held until the export is over, so that no sweep takes it meanwhile. An
    // export is the user's document: it gets the permissions any new file of
    // theirs gets, not the private ones of the program's state.
    auto held = internal::createHeldStagingFile(QFileInfo(destination).path(), internal::kDataStagingPrefix,
        [](const QString& path) { return makeFileHandle(path, kDocumentFilePermissions); });
    if (!held)
        return held.error();
    const QString& staging = held->path;
    VeskFileHandle& handle = held->handle;

    auto fail = [&](VeskStatus status) {
        closeFileHandle(handle);
        (void)removeItemIfPresent(staging);
        return status;
    };

    VeskStreamedDataSink sink(handle.descriptor(), staging);
    if (VeskStatus produced = produce(sink); !produced)
        return fail(produced);
    if (VeskStatus flushed = sink.flush(); !flushed)
        return fail(flushed);
    if (sink.totalBytes() == 0)
        return fail(VeskError::file(VeskFileErrorCode::fileWriteUnknown, destinationPath));
    if (VeskStatus closed = handle.close(); !closed)
        return fail(closed);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled);

    VeskCommitOptions options;
    options.allowReplace = true;
    options.maximumBytes = sink.totalBytes();
    options.checkCancellation = true;
    VeskStatus committed;
    {
        std::lock_guard guard(writeLock());
        committed = commitStagedFile(staging, destination, options);
    }
    if (!committed)
        return fail(committed);
    (void)removeItemIfPresent(staging);
    return {};
}

VeskStatus commitStagedOutput(const QString& staged, const QString& destination, bool allowReplace)
{
    VeskCommitOptions options;
    options.allowReplace = allowReplace;
    options.preserveAttributes = false;
    options.unbounded = true;
    options.checkCancellation = true;
    std::lock_guard lock(writeLock());
    return commitStagedFile(staged, destination, options);
}

VeskStatus writeStreamedData(const QByteArray& data, const QString& destinationPath, const QString& label)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled;
    if (data.isEmpty())
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, destinationPath);
    return writeStreamedData(destinationPath, label,
        [&data](VeskStreamedDataSink& sink) { return sink.append(data.constData(), data.size()); });
}

} // namespace vesk::VeskAtomicPersistence
