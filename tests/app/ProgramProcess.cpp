/*
 * Runs a program as a child process through posix_spawn and collects its exit code. The member
 * m_pid links the methods: start sets it, a positive value means a child not yet reaped, and
 * waitForExit puts it back to -1 once the child has been collected. A child that has ended but was
 * not waited for therefore still counts as running.
 */
#include "ProgramProcess.h"

#include "support/TestSupport.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vesk::test {

ProgramProcess::~ProgramProcess()
{
    // The guard matters beyond saving a call: kill with -1 would signal every process the user may
    // signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait ends, and reaping leaves no
    // zombie behind.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

bool ProgramProcess::start(const QString& program, const QStringList& arguments, const QHash<QString, QString>& set,
    const QStringList& unset)
{
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // Taken by reference, since argv keeps pointers into these arrays; a copy would be gone after
    // each turn of the loop.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        const QString name = QString::fromLocal8Bit(variable.left(variable.indexOf('=')));
        // Overridden names are left out here and appended below, so each appears once. A name in
        // both set and unset ends up set.
        if (!set.contains(name) && !unset.contains(name))
            variables.push_back(variable);
    }
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        variables.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const QByteArray errorPath = QFile::encodeName(m_errorPath);
    if (!m_errorPath.isEmpty())
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.constData(),
            O_WRONLY | O_CREAT | O_APPEND, 0600);
    // As from a terminal: the signals that end the program have their
    // default effect, even where the test runner was started with them
    // ignored (a background job ignores SIGINT).
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGHUP, SIGTERM})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // Takes argv[0] as a path and does not search PATH. Failure is reported through the returned
    // error number, not errno.
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    m_pid = child;
    // Forgets the previous run's result, so that it cannot be taken for this child's.
    m_exitCode.reset();
    return true;
}

std::optional<int> ProgramProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // Already reaped: repeated calls return the stored code without waiting.
    if (m_pid <= 0)
        return m_exitCode;
    const bool exited = waitUntil([this] {
        int status = 0;
        // WNOHANG returns 0 while the child runs, which keeps the polling going and the event loop
        // alive.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done != m_pid)
            return false;
        // Once reaped, the number may be given to another process, so it must not be signalled any
        // more.
        m_pid = -1;
        m_exitCode = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        return true;
    }, timeout);
    return exited ? m_exitCode : std::nullopt;
}

void ProgramProcess::sendSignal(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

} // namespace vesk::test
