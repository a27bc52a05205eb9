#include "VeskLibraryOrganizer.h"

#include "VeskLibraryOrganizerError.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskSha256.h"
#include "core/VeskTaskContext.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vesk {

namespace {

constexpr std::size_t kDigestChunkBytes = 1'048'576;

struct DescriptorCloser {
    int descriptor;
    ~DescriptorCloser() { posixcalls::closeFile(descriptor); }
};

} // namespace

VeskResult<VeskFileDigest> VeskLibraryOrganizer::sha256OfFile(const QString& path, bool bypassPageCache)
{
    // Links, folders, FIFOs and devices are refused before anything opens them.
    struct stat before {};
    if (::lstat(posixcalls::nativePath(path).constData(), &before) != 0)
        return VeskError::posix(errno, path);
    if (!S_ISREG(before.st_mode) || before.st_size < 0)
        return VeskLibraryOrganizerError::unsafeFile(path);

    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened) {
        // Swapped for a link or something else since the look above.
        if (opened.error().isPosix(ELOOP) || opened.error().isFile(VeskFileErrorCode::fileReadUnsupportedScheme))
            return VeskLibraryOrganizerError::unsafeFile(path);
        return opened.error();
    }
    const DescriptorCloser closer{opened->descriptor};
    struct stat now {};
    if (::fstat(opened->descriptor, &now) != 0)
        return VeskError::posix(errno, path);
    if (now.st_dev != before.st_dev || now.st_ino != before.st_ino)
        return VeskLibraryOrganizerError::unsafeFile(path);
    if (bypassPageCache) {
        // Clean cached pages are dropped, so what follows reads the medium.
        ::posix_fadvise(opened->descriptor, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::posix_fadvise(opened->descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);

    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    VeskSha256 hasher;
    std::vector<char> buffer(kDigestChunkBytes);
    qint64 total = 0;
    for (;;) {
        const ssize_t count = posixcalls::readSome(opened->descriptor, buffer.data(), buffer.size());
        if (count < 0)
            return VeskError::posix(errno, path);
        if (count == 0)
            break;
        hasher.update(buffer.data(), static_cast<std::size_t>(count));
        total += count;
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
    }
    // A size that does not describe the bytes hashed would make a pair that
    // no later verification can trust.
    if (total != static_cast<qint64>(before.st_size))
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, path);
    return VeskFileDigest{total, QString::fromLatin1(VeskSha256::toHex(hasher.finish()))};
}

} // namespace vesk
