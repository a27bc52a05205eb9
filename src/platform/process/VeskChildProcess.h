#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

// Appends `chunk` to `buffer`, keeping only the last `limit` bytes of the two
// together (a limit of 0 or less empties the buffer).
void appendKeepingTail(QByteArray& buffer, QByteArrayView chunk, qsizetype limit);

// An outside program run with an argument list (never through a shell):
// standard input and output are the null device, standard error is read by a
// thread of its own that keeps the last `diagnosticLimit` bytes, and no other
// descriptor of ours reaches the child. The child leads a process group of its
// own, so a stop reaches whatever it started too, and nothing of it outlives
// the wait (a straggler still holding the error pipe would keep the reader
// from ever finishing).
class VeskChildProcess {
public:
    static constexpr qsizetype kDiagnosticLimit = 262144;
    static constexpr qsizetype kReadChunkBytes = 65536;
    static constexpr std::chrono::milliseconds kKillDelay{2000};

    struct Exit {
        // The exit status, or the number of the signal that ended the child.
        int status = 0;
        bool signalled = false;
        // Why the wait asked the child to stop, if it did.
        enum class Stop { none, cancelled, refused } stop = Stop::none;
        // The kept tail of standard error, decoded as UTF-8 and trimmed.
        QString diagnosticText;
    };

    ~VeskChildProcess();
    VeskChildProcess(const VeskChildProcess&) = delete;
    VeskChildProcess& operator=(const VeskChildProcess&) = delete;

    // Starts `program` (an absolute path) with `arguments`. A program that
    // cannot be started is a POSIX error naming it.
    static VeskResult<std::unique_ptr<VeskChildProcess>> start(const QString& program, const QStringList& arguments);

    // Waits for the child to end. While it runs, `stop` and, every poll,
    // `keepRunning` are asked; when either says stop, the child's group gets
    // SIGTERM and, if the child is still there `kKillDelay` later, SIGKILL.
    // Returns once the child is reaped and its error output read to the end.
    Exit wait(std::stop_token stop, const std::function<bool()>& keepRunning = {});

    int processId() const { return m_pid; }

private:
    VeskChildProcess() = default;
    struct Reader;

    int m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
    std::unique_ptr<Reader> m_reader;
};

} // namespace vesk
