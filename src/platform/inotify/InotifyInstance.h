#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

// One event read from an inotify instance. `name` points into the read
// buffer and is valid only during the visit.
struct InotifyEvent {
    int watch = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string_view name;
};

// An inotify instance owned as a file descriptor: non-blocking and
// close-on-exec, closed with the object. Any thread may use it, one at a
// time.
class InotifyInstance {
public:
    InotifyInstance() = default;
    ~InotifyInstance();
    InotifyInstance(const InotifyInstance&) = delete;
    InotifyInstance& operator=(const InotifyInstance&) = delete;
    InotifyInstance(InotifyInstance&& other) noexcept;
    InotifyInstance& operator=(InotifyInstance&& other) noexcept;

    // Opens a new instance (closing the old one); 0 or the errno of
    // inotify_init1 (EMFILE when the per-user instance limit is reached).
    int open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // A watch descriptor (>= 0), or minus the errno of inotify_add_watch
    // (-ENOSPC when the per-user watch limit is reached).
    int addWatch(const char* path, std::uint32_t mask);
    void removeWatch(int watch);

    // Reads the events queued now and hands each to `visit`; answers
    // whether anything was read. Never blocks.
    template <typename Visit>
    bool readEvents(Visit&& visit)
    {
        bool any = false;
        while (true) {
            const long count = readChunk();
            if (count <= 0)
                return any;
            any = true;
            for (long offset = 0; offset < count;)
                offset += visitAt(offset, visit);
        }
    }

private:
    long readChunk();
    template <typename Visit>
    long visitAt(long offset, Visit& visit)
    {
        InotifyEvent event;
        const long size = decodeAt(offset, event);
        visit(event);
        return size;
    }
    long decodeAt(long offset, InotifyEvent& event) const;

    int m_fd = -1;
    alignas(8) char m_buffer[64 * 1024];
};

} // namespace vesk
