/*
 * Ties one download's file to an object's lifetime. Both factories end in the private constructor,
 * so an object exists only once its file has been created and opened. The caller writes, closes to
 * learn of a late error, may ask for the size, and calls release() to keep the file; otherwise the
 * destructor removes it.
 */
#include "VeskNetworkTemporaryFile.h"

#include "VeskAppFolders.h"
#include "VeskUuid.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {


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
    // Exclusive, no-follow, owner-only: a name planted in the folder is
    // never opened, and the new file is ours alone.
    VeskResult<VeskFileHandle> handle = VeskAtomicPersistence::makeFileHandle(path);
    if (!handle)
        return handle.error();
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<VeskNetworkTemporaryFile>(new VeskNetworkTemporaryFile(path, std::move(handle).value()));
}

VeskNetworkTemporaryFile::VeskNetworkTemporaryFile(QString path, VeskFileHandle handle)
    : m_path(std::move(path))
    , m_handle(std::move(handle))
{
}

VeskNetworkTemporaryFile::~VeskNetworkTemporaryFile()
{
    m_handle = VeskFileHandle();
    // A link is removed itself, never what it points to; a name that is
    // already gone is fine.
    if (!m_released)
        (void)VeskAtomicPersistence::removeItemIfPresent(m_path);
}

VeskStatus VeskNetworkTemporaryFile::write(const char* data, size_t length)
{
    if (!m_handle.isOpen())
        return VeskError::posix(EBADF, m_path);
    while (length > 0) {
        // One call may take fewer bytes than asked: if 3000 of 8192 are written, the next round
        // starts 3000 bytes further on with 5192 left.
        const ssize_t written = ::write(m_handle.descriptor(), data, length);
        if (written < 0) {
            // A signal came before anything was written, so the same range is tried again.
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
    // Closing without an open handle succeeds, whereas write() then fails with EBADF.
    if (!m_handle.isOpen())
        return {};
    return m_handle.close();
}

VeskResult<qint64> VeskNetworkTemporaryFile::sizeOnDisk() const
{
    // Goes by name and not through m_handle, so it also works after close().
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(m_path);
    if (!opened)
        return opened.error();
    ::close(opened->descriptor);
    return opened->size;
}

QString VeskNetworkTemporaryFile::release()
{
    // Only turns off the removal in the destructor; the handle is left as it is.
    m_released = true;
    return m_path;
}

} // namespace vesk
