/*
 * Holds the descriptor and the fstat data of a file being rewritten, and puts a staged copy in its
 * place if the path still leads to that file. open() records the identity that isUnchanged() later
 * compares and commitStagedCopy() relies on. Each object owns its descriptor, and a move hands it
 * over.
 */
#include "VeskSourceFile.h"

#include "core/VeskAtomicPersistence.h"

#include <QFile>

#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace vesk {

VeskResult<VeskSourceFile> VeskSourceFile::open(const QString& path)
{
    const QString standardized = VeskAtomicPersistence::standardizedPath(path);
    auto opened = VeskAtomicPersistence::openRegularFile(standardized);
    if (!opened)
        return opened.error();
    struct stat status {};
    // Uses the descriptor, so the recorded data belongs to the file opened even if the path
    // changes in between.
    if (::fstat(opened->descriptor, &status) != 0) {
        // Built before close(), which may overwrite errno.
        const VeskError error = VeskError::posix(errno, standardized);
        ::close(opened->descriptor);
        return error;
    }
    return VeskSourceFile(opened->descriptor, standardized, status);
}

VeskSourceFile::VeskSourceFile(int descriptor, QString path, const struct stat& status)
    : m_descriptor(descriptor), m_path(std::move(path)), m_status(status)
{
}

// Leaves -1 behind, so the moved-from object's destructor closes nothing.
VeskSourceFile::VeskSourceFile(VeskSourceFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path)), m_status(other.m_status)
{
}

VeskSourceFile& VeskSourceFile::operator=(VeskSourceFile&& other) noexcept
{
    // A self-move would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_status = other.m_status;
    }
    return *this;
}

VeskSourceFile::~VeskSourceFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool VeskSourceFile::isUnchanged() const
{
    struct stat now {};
    // lstat makes a link put at the path count as a change, even one leading to the same file.
    if (::lstat(QFile::encodeName(m_path).constData(), &now) != 0 || !S_ISREG(now.st_mode))
        return false;
    return now.st_dev == m_status.st_dev && now.st_ino == m_status.st_ino && now.st_size == m_status.st_size
        && now.st_mtim.tv_sec == m_status.st_mtim.tv_sec && now.st_mtim.tv_nsec == m_status.st_mtim.tv_nsec;
}

VeskStatus VeskSourceFile::commitStagedCopy(const QString& staged, const VeskError& whenChanged) const
{
    VeskCommitOptions options;
    options.allowReplace = true;
    options.preserveAttributes = true;
    options.unbounded = true;
    options.checkCancellation = true;
    // Held over both the check and the commit, so no other holder of this lock can replace the
    // file between them.
    std::lock_guard lock(VeskAtomicPersistence::writeLock());
    if (!isUnchanged())
        return whenChanged;
    return VeskAtomicPersistence::commitStagedFile(staged, m_path, options);
}

} // namespace vesk
