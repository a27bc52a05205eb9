/*
 * Hashes open files, copies them while hashing, and reads them back from storage. One chunk loop
 * does the reading for all three operations and passes each chunk to a callback, which either
 * ignores it or writes it to the target. Descriptors stay owned by the caller and are not closed
 * here.
 */
#include "VeskFileTransfer.h"

#include "core/VeskFileSystemFaults.h"
#include "core/VeskSha256.h"

#include <QByteArray>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// pread takes an explicit offset and leaves the descriptor's own position alone, so the same file
// can be hashed repeatedly without seeking. A result shorter than asked is normal.
ssize_t readAt(int descriptor, char* buffer, qint64 length, qint64 offset)
{
    ssize_t count;
    do
        count = ::pread(descriptor, buffer, static_cast<size_t>(length), offset);
    while (count < 0 && errno == EINTR);
    return count;
}

VeskStatus writeAll(int descriptor, const char* bytes, qint64 length, const QString& path)
{
    if (const int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::write, path))
        return VeskError::posix(error, path);
    // A write may take only part of the data: if 4096 of 10000 bytes are written, the loop goes on
    // with the other 5904. A result of 0 is reported as a full disk, as retrying could loop
    // forever.
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return VeskError::posix(written < 0 ? errno : ENOSPC, path);
        bytes += written;
        length -= written;
    }
    return {};
}

// Feeds the file from offset 0 to `consume` chunk by chunk.
template <typename Consume>
VeskResult<VeskFileDigest> readHashing(int descriptor, const QString& path, std::stop_token stop, Consume consume)
{
    std::unique_ptr<char[]> buffer(new char[VeskFileTransfer::kChunkBytes]);
    VeskSha256 hasher;
    VeskFileDigest digest;
    for (;;) {
        // Checked once per chunk, so a stop takes effect after at most one chunk. What was already
        // written to a target stays there.
        if (stop.stop_requested())
            return VeskError::cancelled();
        const ssize_t count = readAt(descriptor, buffer.get(), VeskFileTransfer::kChunkBytes, digest.byteCount);
        if (count < 0)
            return VeskError::posix(errno, path);
        if (count == 0)
            break;
        hasher.update(buffer.get(), static_cast<size_t>(count));
        if (VeskStatus used = consume(buffer.get(), count); !used)
            return used.error();
        // The byte count is also the next read offset, so it must grow by what was really read,
        // not by the chunk size.
        digest.byteCount += count;
    }
    digest.sha256 = QString::fromLatin1(VeskSha256::toHex(hasher.finish()));
    return digest;
}

} // namespace

namespace VeskFileTransfer {

VeskResult<VeskFileDigest> hashDescriptor(int descriptor, const QString& path, std::stop_token stop)
{
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return readHashing(descriptor, path, stop, [](const char*, qint64) { return VeskStatus(); });
}

VeskResult<VeskFileDigest> copyAndHash(int source, const QString& sourcePath, int target, const QString& targetPath,
    std::stop_token stop)
{
    ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The digest covers the bytes as read from the source; it does not show what the target holds.
    // For that, readBackPastCache reads the target itself.
    VeskResult<VeskFileDigest> digest = readHashing(source, sourcePath, stop,
        [&](const char* bytes, qint64 length) { return writeAll(target, bytes, length, targetPath); });
    if (!digest)
        return digest;
    int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::fsync, targetPath);
    // A failed sync replaces the finished digest with an error, since delayed write errors may
    // surface only here.
    if (error == 0 && ::fsync(target) != 0)
        error = errno;
    if (error != 0)
        return VeskError::posix(error, targetPath);
    // The source's pages will not be read again.
    ::posix_fadvise(source, 0, 0, POSIX_FADV_DONTNEED);
    return digest;
}

VeskResult<VeskFileDigest> readBackPastCache(int descriptor, const QString& path, std::stop_token stop)
{
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    // The kernel drops only pages already written out, which is why the descriptor must be synced
    // first. The second drop releases the pages this read brought in.
    VeskResult<VeskFileDigest> digest = hashDescriptor(descriptor, path, stop);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    return digest;
}

} // namespace VeskFileTransfer

} // namespace vesk
