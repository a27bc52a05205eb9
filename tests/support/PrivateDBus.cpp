#include "PrivateDBus.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace {

const char* const kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr int kStartWaitMilliseconds = 10000;
constexpr int kStopWaitMilliseconds = 5000;
constexpr auto kStopPollInterval = std::chrono::milliseconds(10);

// Reads the first line the daemon prints, waiting at most
// kStartWaitMilliseconds in all.
QByteArray readFirstLine(int fd)
{
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMilliseconds);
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
        line.append(buffer, got);
    }
    return line.left(line.indexOf('\n'));
}

// Waits up to `milliseconds` for `pid` to exit; true once it has been reaped.
bool reapWithin(pid_t pid, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kStopPollInterval);
    }
}

} // namespace

PrivateDBus::PrivateDBus()
{
    // The socket goes into the process's private runtime folder, never a
    // shared one.
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // Its complaints (it may not raise its file limit in a container) are
    // shown only when it fails to start.
    const QByteArray complaints = (folder + QStringLiteral("/dbus-daemon.stderr")).toLocal8Bit();
    // Started with posix_spawnp rather than QProcess: Qt starts children with
    // vfork semantics in a way ThreadSanitizer does not follow, after which
    // it no longer sees this thread's lock and atomic hand-overs. setpriv
    // makes the kernel stop the daemon if the test process dies first.
    std::vector<QByteArray> words{QByteArrayLiteral("setpriv"), QByteArrayLiteral("--pdeathsig"),
        QByteArrayLiteral("TERM"), QByteArrayLiteral("dbus-daemon"), QByteArrayLiteral("--session"),
        QByteArrayLiteral("--nofork"), QByteArrayLiteral("--print-address"),
        QByteArrayLiteral("--address=unix:dir=") + folder.toLocal8Bit()};
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        m_errorText = QStringLiteral("dbus-daemon did not start: no pipe");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, complaints.constData(),
        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        m_pid = -1;
        m_errorText = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(strerror(spawned));
        return;
    }
    const QString address = QString::fromUtf8(readFirstLine(output[0])).trimmed();
    ::close(output[0]);
    if (address.isEmpty()) {
        QFile log(QString::fromLocal8Bit(complaints));
        m_errorText = QStringLiteral("dbus-daemon printed no address: ")
            + (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString());
        return;
    }
    m_hadPreviousAddress = qEnvironmentVariableIsSet(kAddressVariable);
    m_previousAddress = qgetenv(kAddressVariable);
    qputenv(kAddressVariable, address.toUtf8());
    m_address = address;
}

PrivateDBus::~PrivateDBus()
{
    if (isRunning()) {
        if (m_hadPreviousAddress)
            qputenv(kAddressVariable, m_previousAddress);
        else
            qunsetenv(kAddressVariable);
    }
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!reapWithin(m_pid, kStopWaitMilliseconds)) {
        ::kill(m_pid, SIGKILL);
        reapWithin(m_pid, kStopWaitMilliseconds);
    }
}

} // namespace vesk::test
