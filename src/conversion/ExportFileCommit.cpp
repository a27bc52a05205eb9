/*
 * Brings finished export files to their final names and makes the plain copies that can be staged
 * for this. A commit checks the staged file's folder and size, refuses a destination that exists,
 * and only then links the new name. The copy reads an open descriptor block by block and fails
 * unless the byte count matches.
 */
#include "ExportFileCommit.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {
constexpr size_t kCopyBlockBytes = 1 << 20;
} // namespace

VeskStatus commitExportedFile(const QString& staged, const QString& destination, const ExportSizeRule& rule)
{
    namespace P = VeskAtomicPersistence;
    // Held until the return, so the check for an existing destination and the link are one step
    // for other users of this lock.
    std::lock_guard lock(P::writeLock());
    const QString stagedPath = P::standardizedPath(staged);
    const QString target = P::standardizedPath(destination);
    const QString parent = P::parentDirectory(target);
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
        return live;
    if (VeskStatus made = P::ensureDirectoryExists(parent); !made)
        return made;
    P::removeStaleStagingFiles(parent);
    if (VeskStatus same = P::verifyParentDirectory(stagedPath, parent); !same)
        return same;
    // The contents are flushed before the name is linked, so a crash cannot leave the final name
    // on data that was never written out.
    if (VeskStatus synced = P::synchronizeFile(stagedPath); !synced)
        return synced;

    VeskResult<VeskOpenedFile> opened = P::openRegularFile(stagedPath);
    if (!opened)
        return opened.error();
    ::close(opened->descriptor);
    const qint64 size = opened->size;
    // With exactBytes 1000, a file of 1200 bytes fails here and one of 900 fails below. An empty
    // file is refused whatever the rule says.
    if (size > rule.maximumBytes || (rule.exactBytes >= 0 && size > rule.exactBytes))
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, target);
    if (size <= 0 || (rule.exactBytes >= 0 && size != rule.exactBytes))
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, target);

    struct stat info {};
    // Any entry of that name ends the commit, even a dangling link; opening it only decides which
    // error is returned.
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0) {
        VeskResult<VeskOpenedFile> existing = P::openRegularFile(target);
        if (!existing)
            return existing.error();
        ::close(existing->descriptor);
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, target);
    }
    // The last point at which cancellation leaves the destination untouched.
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
        return live;
    if (VeskStatus linked = P::linkItem(stagedPath, target); !linked)
        return linked;
    return P::synchronizeDirectory(parent);
}

VeskStatus copyOpenFile(int source, qint64 size, const QString& staged)
{
    VeskResult<VeskFileHandle> handle
        = VeskAtomicPersistence::makeFileHandle(staged, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    std::vector<char> block(kCopyBlockBytes);
    qint64 offset = 0;
    for (;;) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live;
        // Reads at an explicit offset, so the descriptor's own position is neither used nor moved.
        const ssize_t got = ::pread(source, block.data(), block.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, staged);
        }
        if (got == 0)
            break;
        if (VeskStatus written = posixcalls::writeAll(handle->descriptor(), block.data(), size_t(got), staged); !written)
            return written;
        offset += got;
        if (offset > size)
            break; // the source grew: the size check refuses the copy
    }
    // Also catches a source that shrank: if 900 of 1000 expected bytes were read, the copy fails.
    if (offset != size)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, staged);
    return handle->close();
}

} // namespace vesk
