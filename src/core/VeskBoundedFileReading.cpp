// Reading whole files only within a byte limit the caller names, and never
// through a symbolic link or from a device, pipe or folder.

#include "VeskAtomicPersistence.h"

#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace vesk::VeskAtomicPersistence {

using namespace posixcalls;

namespace {
constexpr std::size_t kReadChunkBytes = 65'536;
}

VeskResult<VeskOpenedFile> openRegularFile(const QString& path, int extraFlags)
{
    // Non-blocking so that opening a FIFO never waits for a writer.
    const int descriptor = openFile(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | extraFlags);
    if (descriptor < 0)
        return VeskError::posix(errno, path);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const VeskError error = VeskError::posix(errno, path);
        closeFile(descriptor);
        return error;
    }
    if (!S_ISREG(status.st_mode) || status.st_size < 0) {
        closeFile(descriptor);
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, path);
    }
    return VeskOpenedFile{descriptor, static_cast<qint64>(status.st_size)};
}

std::optional<QByteArray> readBoundedFile(const QString& path, qint64 maximumBytes)
{
    if (maximumBytes < 1 || maximumBytes == std::numeric_limits<qint64>::max())
        return std::nullopt;
    auto opened = openRegularFile(path);
    if (!opened)
        return std::nullopt;
    struct Closer {
        int descriptor;
        ~Closer() { closeFile(descriptor); }
    } closer{opened->descriptor};

    const qint64 reportedSize = opened->size;
    if (reportedSize < 1 || reportedSize > maximumBytes)
        return std::nullopt;

    QByteArray gathered;
    gathered.reserve(reportedSize);
    std::vector<char> buffer(kReadChunkBytes);
    while (gathered.size() <= maximumBytes) {
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        // One byte beyond the limit is asked for, so that a file that grew
        // past it while being read is noticed.
        const qint64 wanted = std::min<qint64>(maximumBytes + 1 - gathered.size(), kReadChunkBytes);
        const ssize_t count = readSome(opened->descriptor, buffer.data(), static_cast<std::size_t>(wanted));
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        gathered.append(buffer.data(), count);
    }
    if (gathered.isEmpty() || gathered.size() != reportedSize || gathered.size() > maximumBytes)
        return std::nullopt;
    return gathered;
}

} // namespace vesk::VeskAtomicPersistence
