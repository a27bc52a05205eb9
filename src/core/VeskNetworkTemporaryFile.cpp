#include "VeskNetworkTemporaryFile.h"

#include "VeskAppFolders.h"
#include "VeskUuid.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int descriptor;
    do {
        descriptor = ::open(path.constData(), flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

VeskResult<std::unique_ptr<VeskNetworkTemporaryFile>> VeskNetworkTemporaryFile::create()
{
    const VeskResult<QString> directory = VeskAppFolders::privateTemporaryDirectory();
    if (!directory)
        return directory.error();
    return createIn(*directory);
}

VeskResult<std::unique_ptr<VeskNetworkTemporaryFile>> VeskNetworkTemporaryFile::createIn(const QString& directory)
{
    const QString path = directory + QStringLiteral("/VeskNetwork-") + makeUuidString() + QStringLiteral(".tmp");
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = openRetrying(native, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return VeskError::posix(errno, path);

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(native.constData());
        return VeskError::posix(error, path);
    }
    if (!S_ISREG(status.st_mode) || status.st_size != 0) {
        ::close(descriptor);
        ::unlink(native.constData()); // the exclusive create made this name ours
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
    }
    return std::unique_ptr<VeskNetworkTemporaryFile>(new VeskNetworkTemporaryFile(path, descriptor));
}

VeskNetworkTemporaryFile::VeskNetworkTemporaryFile(QString path, int descriptor)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
{
}

VeskNetworkTemporaryFile::~VeskNetworkTemporaryFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    // unlink removes a link itself, never what it points to, and never a
    // folder; a name that is already gone is fine.
    if (!m_released)
        ::unlink(QFile::encodeName(m_path).constData());
}

VeskStatus VeskNetworkTemporaryFile::write(const char* data, size_t length)
{
    if (m_descriptor < 0)
        return VeskError::posix(EBADF, m_path);
    while (length > 0) {
        const ssize_t written = ::write(m_descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, m_path);
        }
        data += written;
        length -= size_t(written);
    }
    return {};
}

VeskStatus VeskNetworkTemporaryFile::close()
{
    if (m_descriptor < 0)
        return {};
    const int descriptor = std::exchange(m_descriptor, -1);
    // The descriptor is gone after close() even when it fails (EINTR
    // included on Linux), so it is never retried.
    if (::close(descriptor) != 0)
        return VeskError::posix(errno, m_path);
    return {};
}

VeskResult<qint64> VeskNetworkTemporaryFile::sizeOnDisk() const
{
    const int descriptor = openRetrying(QFile::encodeName(m_path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return VeskError::posix(errno, m_path);
    struct stat status {};
    const int statResult = ::fstat(descriptor, &status);
    const int statError = errno;
    ::close(descriptor);
    if (statResult != 0)
        return VeskError::posix(statError, m_path);
    if (!S_ISREG(status.st_mode))
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, m_path);
    return qint64(status.st_size);
}

QString VeskNetworkTemporaryFile::release()
{
    m_released = true;
    return m_path;
}

} // namespace vesk
