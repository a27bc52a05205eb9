// Reading whole files only within a byte limit the caller names, and never
// through a symbolic link or from a device, pipe or folder.

#include "VeskAtomicPersistence.h"

#include "VeskFileSystemFaults.h"
#include "VeskMemoryAdvice.h"
#include "VeskPagePrefault.h"
#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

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

std::optional<QByteArray> readBoundedFile(const QString& path, qint64 maximumBytes, qsizetype spareCapacity)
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

    // Read straight into the result, allocated once at the reported size;
    // only a file that grows beyond it needs the small spare buffer, for the
    // one byte that shows it grew.
    QByteArray result;
    result.reserve(static_cast<qsizetype>(reportedSize) + std::max<qsizetype>(spareCapacity, 0));
    adviseHugePages(result.constData(), static_cast<std::size_t>(reportedSize));
    // The pages are mapped on all cores first: mapping them one by one
    // inside the read takes longer than the read itself.
    VeskPagePrefault::prefault(result.data(), static_cast<std::size_t>(reportedSize));
    result.resize(static_cast<qsizetype>(reportedSize));
    char spare[1];
    qint64 gathered = 0;
    while (gathered <= maximumBytes) {
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        const qint64 wanted = std::min<qint64>(maximumBytes + 1 - gathered, kReadChunkBytes);
        const qint64 room = reportedSize - gathered;
        char* target = room > 0 ? result.data() + gathered : spare;
        const qint64 length = room > 0 ? std::min(wanted, room) : 1;
        if (VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::read, path))
            return std::nullopt;
        const ssize_t count = readSome(opened->descriptor, target, static_cast<std::size_t>(length));
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        gathered += count;
        if (room <= 0)
            break; // grew past the reported size: refused below
    }
    if (gathered < 1 || gathered != reportedSize || gathered > maximumBytes)
        return std::nullopt;
    return result;
}

} // namespace vesk::VeskAtomicPersistence
