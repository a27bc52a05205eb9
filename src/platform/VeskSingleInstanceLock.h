#pragma once

#include <QString>

namespace vesk {

// The per-user lock that makes one process the primary instance: a file in
// the user's runtime folder, held with an exclusive flock for the life of
// the process. Its contents are never read or written and it is never
// deleted; the kernel drops the lock when the holder dies, so a file left by
// a crashed instance is simply locked again.
class VeskSingleInstanceLock {
public:
    static constexpr const char* kFileName = "com.quenmar.audio.single-instance.lock";

    enum class Outcome {
        // This process holds the lock: it is the primary instance.
        acquired,
        // Another process holds it (flock answered EWOULDBLOCK): that one is
        // the primary instance.
        heldElsewhere,
        // The lock could not be taken for any other reason (no runtime
        // folder, a symbolic link, a foreign or hard-linked file, an I/O
        // error): nobody can be shown to be primary, so this process runs as
        // the primary instance without the lock rather than lose its work.
        unavailable,
    };

    VeskSingleInstanceLock() = default;
    ~VeskSingleInstanceLock();
    VeskSingleInstanceLock(const VeskSingleInstanceLock&) = delete;
    VeskSingleInstanceLock& operator=(const VeskSingleInstanceLock&) = delete;

    // "$XDG_RUNTIME_DIR/com.quenmar.audio.single-instance.lock" (Qt's
    // private runtime folder when the variable is unset).
    static QString defaultPath();

    // Opens `path` read-write (created with mode 0600, never through a
    // symbolic link, close-on-exec) and takes the lock. The file must be a
    // regular file owned by this user with exactly one link; anything else is
    // refused. Taking a lock while one is held releases the old one first.
    Outcome acquire(const QString& path);
    // Unlocks and closes; the file stays. Safe to call at any time.
    void release();

    bool isHeld() const { return m_fd >= 0; }
    // The errno of the last failed acquire (0 after success).
    int lastErrno() const { return m_lastErrno; }

private:
    int m_fd = -1;
    int m_lastErrno = 0;
};

} // namespace vesk
