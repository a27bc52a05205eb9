/*
 * Waits on child processes with a time limit: one function collects pipe output up to a line feed,
 * the other polls for exit. Both fix a deadline at the start, so interrupted calls and partial
 * reads do not extend the total wait.
 */
#include "ChildProcessWait.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

QByteArray readFirstLine(int fd, int milliseconds)
{
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!line.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A read may also bring bytes after the line feed; they are dropped and cannot be read
        // from fd again.
        line.append(buffer, got);
    }
    return line.left(line.indexOf('\n'));
}

bool reapWithin(pid_t pid, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An error such as ECHILD also counts as done, since there is no child left to wait for.
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        // Checked after waitpid, so a limit of 0 still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace vesk::test
