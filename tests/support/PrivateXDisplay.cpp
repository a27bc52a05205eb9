/*
 * Starts an Xvfb server that picks its own display number, and runs xdotool against it. The number
 * comes back through a pipe, and a non-empty name built from it is what marks the display as
 * running. Both programs are launched through the same spawn helper, but the server is left
 * running until stop() or destruction, while xdotool is waited for.
 */
#include "PrivateXDisplay.h"

#include "ChildProcessWait.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace {

constexpr int kStartWaitMilliseconds = 15000;
constexpr int kStopWaitMilliseconds = 5000;
// The descriptor on which the server writes its display number.
constexpr int kDisplayFd = 3;

// Takes `words` by value because argv points into these buffers, which must stay valid until
// posix_spawnp returns. The program is looked up in PATH; -1 means it was not started.
pid_t spawn(std::vector<QByteArray> words, posix_spawn_file_actions_t* actions, char** environment)
{
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environment) != 0)
        return -1;
    return pid;
}

// Blocks without a time limit, retrying when a signal interrupts the wait. A child killed by a
// signal has no exit code and gives -1.
int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

PrivateXDisplay::PrivateXDisplay(const QByteArray& size)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        m_errorText = QStringLiteral("Xvfb did not start: no pipe");
        return;
    }
    // Keeps the write end clear of the descriptor it is copied to.
    const int writeEnd = ::fcntl(output[1], F_DUPFD_CLOEXEC, 10);
    ::close(output[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses close-on-exec, so the server inherits descriptor 3 but not the
    // original pipe ends.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // setpriv makes the kernel stop the server if the test process dies.
    m_pid = spawn({"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd", QByteArray::number(kDisplayFd),
                      "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"},
        &actions, environ);
    // A pipe reaches end of file only when every write end is closed, so the parent drops its own
    // before reading.
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (m_pid < 0) {
        ::close(output[0]);
        m_errorText = QStringLiteral("Xvfb did not start");
        return;
    }
    const QByteArray number = readFirstLine(output[0], kStartWaitMilliseconds).trimmed();
    ::close(output[0]);
    // m_pid stays set here, so the destructor still ends a server that named no display.
    if (number.isEmpty()) {
        m_errorText = QStringLiteral("Xvfb named no display");
        return;
    }
    // A server that writes "99" becomes ":99".
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
}

PrivateXDisplay::~PrivateXDisplay()
{
    stop();
}

void PrivateXDisplay::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!reapWithin(m_pid, kStopWaitMilliseconds)) {
        ::kill(m_pid, SIGKILL);
        reapWithin(m_pid, kStopWaitMilliseconds);
    }
    // Makes a second call, such as the destructor's after an explicit stop(), do nothing rather
    // than signal a process id that may have been reused.
    m_pid = -1;
}

int PrivateXDisplay::xdotool(const QStringList& arguments) const
{
    if (!isRunning())
        return -1;
    std::vector<QByteArray> words{"xdotool"};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    // The child gets this display; the rest of the environment is ours.
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        // The 8 characters include the "=", so only DISPLAY itself is left out; an inherited entry
        // ahead of ours could otherwise be found first.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            variables.emplace_back(*entry);
    }
    variables.push_back("DISPLAY=" + m_name.toLocal8Bit());
    std::vector<char*> environment;
    for (QByteArray& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    const pid_t pid = spawn(words, nullptr, environment.data());
    return pid < 0 ? -1 : waitForExit(pid);
}

} // namespace vesk::test
