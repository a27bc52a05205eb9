#include "platform/process/VeskChildProcess.h"

#include <atomic>
#include <optional>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vesk {

namespace {

constexpr int kPollMilliseconds = 100;
// How long the reader keeps waiting for the end of the error pipe once the
// child's whole group is gone; only a process that left the group can still
// hold it.
constexpr std::chrono::milliseconds kReaderGrace{2000};

int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

void appendKeepingTail(QByteArray& buffer, QByteArrayView chunk, qsizetype limit)
{
    if (limit <= 0) {
        buffer.clear();
        return;
    }
    if (buffer.size() > limit)
        buffer.remove(0, buffer.size() - limit);
    if (chunk.isEmpty())
        return;
    if (chunk.size() >= limit) {
        buffer = chunk.last(limit).toByteArray();
        return;
    }
    const qsizetype excess = buffer.size() + chunk.size() - limit;
    if (excess > 0)
        buffer.remove(0, excess);
    buffer.append(chunk);
}

struct VeskChildProcess::Reader {
    int fd = -1;
    QByteArray tail;
    std::atomic<bool> giveUp{false};
    std::thread thread;

    void run()
    {
        tail.reserve(kDiagnosticLimit);
        std::vector<char> chunk(kReadChunkBytes);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMilliseconds);
            if (ready < 0 && errno != EINTR)
                break;
            if (giveUp.load())
                break;
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            appendKeepingTail(tail, QByteArrayView(chunk.data(), n), kDiagnosticLimit);
        }
    }

    ~Reader()
    {
        giveUp = true;
        if (thread.joinable())
            thread.join();
        closeDescriptor(fd);
    }
};

VeskResult<std::unique_ptr<VeskChildProcess>> VeskChildProcess::start(const QString& program,
    const QStringList& arguments)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return VeskError::posix(errno, program);

    const QByteArray programBytes = program.toLocal8Bit();
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(size_t(arguments.size()) + 1);
    argumentBytes.push_back(programBytes);
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with no blocked signals and with the default action
    // for the signals this process may ignore or handle (a helper that ignores
    // SIGPIPE or SIGTERM because we do would not stop when asked).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
        short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, programBytes.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return VeskError::posix(spawned, program);
    }

    std::unique_ptr<VeskChildProcess> child(new VeskChildProcess);
    child->m_pid = pid;
    child->m_pidfd = openPidfd(pid);
    child->m_reader = std::make_unique<Reader>();
    child->m_reader->fd = pipeFds[0];
    Reader* reader = child->m_reader.get();
    child->m_reader->thread = std::thread([reader] { reader->run(); });
    return child;
}

VeskChildProcess::Exit VeskChildProcess::wait(std::stop_token stop, const std::function<bool()>& keepRunning)
{
    Exit exit;
    if (m_reaped)
        return exit;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> killAt;
    for (;;) {
        bool ended = false;
        if (m_pidfd >= 0) {
            pollfd p{m_pidfd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMilliseconds);
            ended = ready > 0;
        } else {
            // Without pidfds (an old kernel) the zombie is looked at without
            // reaping it, so the group id stays ours until the end.
            siginfo_t info{};
            if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
        if (ended)
            break;
        if (exit.stop == Exit::Stop::none) {
            if (stop.stop_requested())
                exit.stop = Exit::Stop::cancelled;
            else if (keepRunning && !keepRunning())
                exit.stop = Exit::Stop::refused;
            if (exit.stop != Exit::Stop::none) {
                ::kill(-m_pid, SIGTERM);
                killAt = Clock::now() + kKillDelay;
            }
        } else if (killAt && Clock::now() >= *killAt) {
            ::kill(-m_pid, SIGKILL);
            killAt.reset();
        }
    }
    // The leader has ended but is not reaped yet, so its group id cannot have
    // been reused: whatever it left running goes with it.
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    closeDescriptor(m_pidfd);
    if (WIFSIGNALED(status)) {
        exit.signalled = true;
        exit.status = WTERMSIG(status);
    } else {
        exit.status = WEXITSTATUS(status);
    }

    // Read the error pipe to its end: every writer is gone now, unless one
    // left the group, which gets a short grace.
    Reader* reader = m_reader.get();
    const auto deadline = Clock::now() + kReaderGrace;
    for (;;) {
        pollfd p{reader->fd, 0, 0};
        ::poll(&p, 1, 0);
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            break;
        if (Clock::now() >= deadline) {
            reader->giveUp = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader->thread.join();
    exit.diagnosticText = QString::fromUtf8(reader->tail).trimmed();
    m_reader.reset();
    return exit;
}

VeskChildProcess::~VeskChildProcess()
{
    if (!m_reaped && m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeDescriptor(m_pidfd);
}

} // namespace vesk
