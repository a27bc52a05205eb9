/*
 * Collects a counted read by looping over partial reads into one buffer; the exact variant runs
 * the same loop and turns a short result into an error.
 */
#include "VeskBoundedHandleReading.h"

#include "VeskFileHandleIOError.h"
#include "VeskPosixCalls.h"
#include "VeskTaskContext.h"

#include <cerrno>

namespace vesk {

VeskResult<QByteArray> readBytes(int descriptor, qint64 count, qint64 limit)
{
    if (count < 0 || limit < 0 || count > limit)
        return VeskError::file(VeskFileErrorCode::fileReadTooLarge);
    QByteArray bytes;
    if (count == 0)
        return bytes;
    bytes.resize(static_cast<qsizetype>(count));
    qint64 received = 0;
    while (received < count) {
        if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        // A read may return less than asked: after 300 of 1000 bytes, the next asks for 700 at
        // offset 300.
        const ssize_t got = posixcalls::readSome(descriptor, bytes.data() + received,
            static_cast<std::size_t>(count - received));
        if (got < 0)
            return VeskError::posix(errno);
        if (got == 0)
            break;
        if (got > count - received)
            return VeskError::file(VeskFileErrorCode::fileReadCorruptFile);
        received += got;
    }
    // Cuts off the tail that an early end of file left unfilled.
    bytes.truncate(static_cast<qsizetype>(received));
    return bytes;
}

VeskResult<QByteArray> readExactBytes(int descriptor, qint64 count, qint64 limit)
{
    auto bytes = readBytes(descriptor, count, limit);
    // An error from the loop passes through unchanged; only a successful but short read is
    // converted.
    if (bytes && bytes->size() < count)
        return VeskFileHandleIOError{count, bytes->size()}.toError();
    return bytes;
}

} // namespace vesk
