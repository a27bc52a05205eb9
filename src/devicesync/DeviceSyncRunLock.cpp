#include "DeviceSyncRunLock.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

namespace {

// A run holds the folder alone only while it clears leftovers; others
// look again this often until it shares.
constexpr std::chrono::milliseconds kRetryInterval{10};

int lockFolder(int descriptor, int operation)
{
    for (;;) {
        if (::flock(descriptor, operation) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

DeviceSyncRunLock::DeviceSyncRunLock(const QString& root, std::stop_token stop)
    : m_descriptor(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
    if (m_descriptor < 0)
        return;
    const int error = lockFolder(m_descriptor, LOCK_EX | LOCK_NB);
    if (error == 0)
        m_alone = true;
    else if (error == EWOULDBLOCK)
        waitForShared(stop);
}

DeviceSyncRunLock::~DeviceSyncRunLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void DeviceSyncRunLock::share(std::stop_token stop)
{
    if (!m_alone)
        return;
    m_alone = false;
    // A conversion of a flock is not atomic: another run may take the folder
    // alone in between, and this run, which has written nothing yet, waits
    // for it to share.
    waitForShared(stop);
}

void DeviceSyncRunLock::waitForShared(std::stop_token stop)
{
    // Polled rather than blocking, so that a cancelled run does not wait on.
    while (!stop.stop_requested()) {
        if (lockFolder(m_descriptor, LOCK_SH | LOCK_NB) != EWOULDBLOCK)
            return;
        std::this_thread::sleep_for(kRetryInterval);
    }
}

} // namespace vesk
