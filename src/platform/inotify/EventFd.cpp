/*
 * Wraps a Linux eventfd counter: signal() adds one, which makes the descriptor readable, and a
 * single drain() resets it to zero however many signals came before.
 */
#include "EventFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vesk {

EventFd::EventFd()
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

EventFd::~EventFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EventFd::signal()
{
    const std::uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

void EventFd::drain()
{
    std::uint64_t value = 0;
    if (m_fd >= 0)
        (void)!::read(m_fd, &value, sizeof value);
}

} // namespace vesk
