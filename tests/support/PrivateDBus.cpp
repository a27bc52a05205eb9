#include "PrivateDBus.h"

#include "ChildProcessWait.h"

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
    const QString address = QString::fromUtf8(readFirstLine(output[0], kStartWaitMilliseconds)).trimmed();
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
