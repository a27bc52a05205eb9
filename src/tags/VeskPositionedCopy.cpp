#include "VeskPositionedCopy.h"

#include "VeskSourceFile.h"

#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace vesk {

namespace {

constexpr qint64 kCopyChunkBytes = 1'048'576;

} // namespace

VeskResult<qint64> copyPositioned(
    const VeskSourceFile& source, qint64 from, int destination, const QString& destinationPath, qint64 to)
{
    // Through the kernel while it copies (no trip through this process, and
    // a file system may share the blocks), else through a buffer. A failed
    // kernel copy hands over to the buffer, whose reads and writes name the
    // file an error belongs to.
    bool kernelCopy = true;
    QByteArray chunk;
    qint64 position = from;
    while (position < to) {
        const qint64 want = std::min(kCopyChunkBytes, to - position);
        ssize_t got = 0;
        if (kernelCopy) {
            loff_t offset = position;
            got = ::copy_file_range(source.descriptor(), &offset, destination, nullptr, static_cast<std::size_t>(want), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0) {
                // Mostly the end; a byte read tells it from a file system
                // that copies nothing, without a buffer.
                char probe = 0;
                const ssize_t more = ::pread(source.descriptor(), &probe, 1, position);
                if (more == 0)
                    break;
            }
            if (got <= 0) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (chunk.isEmpty())
                chunk.resize(kCopyChunkBytes);
            got = ::pread(source.descriptor(), chunk.data(), static_cast<std::size_t>(want), position);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return VeskError::posix(errno, source.path());
            }
            if (got == 0)
                break;
            if (auto written
                = posixcalls::writeAll(destination, chunk.constData(), static_cast<std::size_t>(got), destinationPath);
                !written)
                return written.error();
        }
        position += got;
        if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
    }
    return position;
}

} // namespace vesk
