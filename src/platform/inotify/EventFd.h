#pragma once

namespace vesk {

// A non-blocking eventfd owned as a file descriptor: one thread signals,
// the thread that polls it drains it.
class EventFd {
public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void signal();
    void drain();

private:
    int m_fd = -1;
};

} // namespace vesk
