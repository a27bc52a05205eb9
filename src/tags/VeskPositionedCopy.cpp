/*
 * Copies a byte range between open files through one reused buffer, reading at explicit offsets
 * and writing through writeAll.
 */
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

// Also bounds how much is copied between two cancellation checks.
constexpr qint64 kCopyChunkBytes = 1'048'576;

} // namespace

VeskResult<qint64> copyPositioned(
    const VeskSourceFile& source, qint64 from, int destination, const QString& destinationPath, qint64 to)
{
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    qint64 position = from;
    while (position < to) {
        const qint64 want = std::min(kCopyChunkBytes, to - position);
        const ssize_t got = ::pread(source.descriptor(), chunk.data(), static_cast<std::size_t>(want), position);
        if (got < 0) {
            // A signal interrupted the read before any bytes came, so the same range is asked for
            // again.
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, source.path());
        }
        // Zero bytes mean the end of the source, which is not an error here.
        if (got == 0)
            break;
        if (auto written
            = posixcalls::writeAll(destination, chunk.constData(), static_cast<std::size_t>(got), destinationPath);
            !written)
            return written.error();
        // Advances by what was read, so a short read just leads to another one.
        position += got;
        if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
    }
    return position;
}

} // namespace vesk
