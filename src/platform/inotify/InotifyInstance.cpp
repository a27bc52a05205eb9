/*
 * Owns an inotify descriptor and splits its raw reads into events. The header's readEvents()
 * alternates between readChunk(), which fills `m_buffer`, and decodeAt(), whose result is the step
 * to the next record. Event names point into that buffer, so the next read overwrites them.
 */
#include "InotifyInstance.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vesk {

InotifyInstance::~InotifyInstance()
{
    close();
}

InotifyInstance::InotifyInstance(InotifyInstance&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

InotifyInstance& InotifyInstance::operator=(InotifyInstance&& other) noexcept
{
    if (this != &other) {
        // Without this the descriptor held so far would leak.
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int InotifyInstance::open()
{
    close();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

void InotifyInstance::close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

int InotifyInstance::addWatch(const char* path, std::uint32_t mask)
{
    const int watch = ::inotify_add_watch(m_fd, path, mask);
    return watch < 0 ? -errno : watch;
}

void InotifyInstance::removeWatch(int watch)
{
    if (m_fd >= 0 && watch >= 0)
        ::inotify_rm_watch(m_fd, watch);
}

long InotifyInstance::readChunk()
{
    if (m_fd < 0)
        return 0;
    while (true) {
        const ssize_t count = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Errors, including EAGAIN on an empty queue, become 0, which ends readEvents().
        return count < 0 ? 0 : long(count);
    }
}

long InotifyInstance::decodeAt(long offset, InotifyEvent& event) const
{
    inotify_event header;
    std::memcpy(&header, m_buffer + offset, sizeof header);
    event.watch = header.wd;
    event.mask = header.mask;
    event.cookie = header.cookie;
    const char* name = m_buffer + offset + sizeof header;
    // `len` counts null padding, which strnlen drops: "a.txt" in a 16-byte field gives 5
    // characters, yet the step covers all 16.
    event.name = header.len > 0 ? std::string_view(name, ::strnlen(name, header.len)) : std::string_view();
    return long(sizeof header + header.len);
}

} // namespace vesk
