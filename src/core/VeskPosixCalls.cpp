/*
 * Wraps stat, open, close, fsync, write and read so that a signal arriving in the middle of a call
 * does not surface as a failure. Failures come back as errno values or, from writeAll, as a
 * VeskError. Syncing and writing first ask VeskFileSystemFaults for an injected failure and report
 * it like a real one.
 */
#include "VeskPosixCalls.h"

#include "VeskFileSystemFaults.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vesk::posixcalls {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

int statPath(const QString& path, struct stat& status)
{
    const QByteArray native = nativePath(path);
    int result;
    do {
        result = ::stat(native.constData(), &status);
    } while (result != 0 && errno == EINTR);
    return result;
}

int openFile(const QString& path, int flags, mode_t mode)
{
    const QByteArray native = nativePath(path);
    int descriptor;
    do {
        descriptor = ::open(native.constData(), flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int closeFile(int descriptor)
{
    // A second close could hit the same number after another thread's open has reused it.
    if (::close(descriptor) == 0 || errno == EINTR)
        return 0;
    return errno;
}

int syncDescriptor(int descriptor, const QString& pathForFaults)
{
    if (const int injected = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::fsync, pathForFaults))
        return injected;
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

VeskStatus writeAll(int descriptor, const char* bytes, std::size_t length, const QString& path)
{
    std::size_t offset = 0;
    while (offset < length) {
        // Asked on every pass, so an injected failure can also strike after part of the data is
        // written.
        if (const int injected = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::write, path))
            return VeskError::posix(injected, path);
        const ssize_t written = ::write(descriptor, bytes + offset, length - offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, path);
        }
        // Without this exit the offset would never advance and the loop would not end.
        if (written == 0)
            return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
        // After a short write of 4096 out of 10000 bytes, the next pass starts at offset 4096 and
        // asks for 5904.
        offset += static_cast<std::size_t>(written);
    }
    return {};
}

ssize_t readSome(int descriptor, char* buffer, std::size_t length)
{
    ssize_t count;
    do {
        count = ::read(descriptor, buffer, length);
    } while (count < 0 && errno == EINTR);
    return count;
}

} // namespace vesk::posixcalls
