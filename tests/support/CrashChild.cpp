/*
 * Runs one test of this same executable as a child process that can be killed in the middle of its
 * work. The constructor spawns it with stdout and stderr on one pipe, and the wait functions
 * collect that pipe into m_written. killAfterStart and runToEnd build on this and expect the child
 * to print "start" when it begins and "error" when something goes wrong. Without a positive m_pid
 * there is no child to reap, and a negative m_output means there is no pipe to read.
 */
#include "CrashChild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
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

extern char** environ;

namespace vesk::test {

namespace {

unsigned systemSeed()
{
    std::random_device source;
    return source();
}

} // namespace

// The same seed goes into the trace text and into the generator, so the text names the start of
// the random sequence.
KillMoments::KillMoments()
    : m_seed(systemSeed())
    , m_trace(__FILE__, __LINE__, "seed " + std::to_string(m_seed))
    , m_random(m_seed)
{
}

::testing::AssertionResult killAfterStart(CrashChild& child, int milliseconds)
{
    if (!child.started())
        return ::testing::AssertionFailure() << "the child did not start";
    if (!child.waitForOutput("start", 30'000))
        return ::testing::AssertionFailure() << "the child did not start writing: " << child.output().toStdString();
    // Counted from the "start" output and not from the launch, so slow process start-up does not
    // eat into the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (!child.kill())
        return ::testing::AssertionFailure() << "the child could not be killed";
    // The child has been reaped by now, so output() reads the pipe to its end and errors written
    // just before the kill are seen too.
    if (child.output().contains("error"))
        return ::testing::AssertionFailure() << "the child reported an error: " << child.output().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult runToEnd(CrashChild& child, qint64& milliseconds)
{
    if (!child.started())
        return ::testing::AssertionFailure() << "the child did not start";
    if (!child.waitForOutput("start", 30'000))
        return ::testing::AssertionFailure() << "the child did not start writing: " << child.output().toStdString();
    QElapsedTimer timer;
    timer.start();
    if (!child.waitForExit(60'000))
        return ::testing::AssertionFailure() << "the child did not end: " << child.output().toStdString();
    milliseconds = std::max<qint64>(timer.elapsed(), 1);
    if (child.output().contains("error"))
        return ::testing::AssertionFailure() << "the child reported an error: " << child.output().toStdString();
    return ::testing::AssertionSuccess();
}

CrashChild::CrashChild(const QString& testName, const Environment& environment, const QStringList& wrapper)
{
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        const QByteArray name = variable.left(variable.indexOf('='));
        bool replaced = false;
        for (const auto& [setName, value] : environment)
            replaced = replaced || setName == name;
        // An inherited variable that the caller also sets is left out, so its name does not appear
        // twice once the caller's value is appended.
        if (!replaced)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : environment)
        variables.push_back(name + '=' + value);
    std::vector<char*> environmentPointers;
    for (QByteArray& variable : variables)
        environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);

    std::vector<QByteArray> words;
    for (const QString& word : wrapper)
        words.push_back(QFile::encodeName(word));
    words.push_back(QFile::encodeName(QCoreApplication::applicationFilePath()));
    words.push_back("--gtest_filter=" + testName.toUtf8());
    std::vector<char*> arguments;
    for (QByteArray& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // The wrapper's first word when there is one, otherwise this executable. posix_spawn does not
    // search PATH, so a wrapper has to be given as a path.
    const QByteArray program = words.front();

    int pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lack
    // the flag and stay open as its stdout and stderr.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.constData(), &actions, nullptr, arguments.data(), environmentPointers.data()) == 0)
        m_pid = pid;
    // The parent's write end must be closed after the spawn; while it is open, reading cannot
    // reach the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    m_output = pipe[0];
}

CrashChild::~CrashChild()
{
    if (m_pid > 0)
        kill();
    if (m_output >= 0)
        ::close(m_output);
}

void CrashChild::readAvailable(int milliseconds)
{
    if (m_output < 0)
        return;
    pollfd watched{m_output, POLLIN, 0};
    const int ready = ::poll(&watched, 1, milliseconds);
    if (ready <= 0)
        return;
    char buffer[4096];
    const ssize_t got = ::read(m_output, buffer, sizeof buffer);
    if (got > 0) {
        m_written.append(buffer, got);
    } else if (got == 0 || errno != EINTR) {
        ::close(m_output);
        m_output = -1;
    }
}

bool CrashChild::waitForOutput(const QByteArray& marker, int milliseconds)
{
    return waitForOutput([&marker](const QByteArray& written) { return written.contains(marker); }, milliseconds);
}

bool CrashChild::running()
{
    // Not a pure query: when the child has ended, reap(0) collects it and clears m_pid.
    return m_pid > 0 && !reap(0);
}

bool CrashChild::waitForOutput(const std::function<bool(const QByteArray&)>& enough, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Tests everything collected so far, so a marker split over two reads or received earlier is
    // found.
    while (!enough(m_written)) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_output < 0)
            return false;
        readAvailable(int(left.count()));
    }
    return true;
}

bool CrashChild::reap(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitedNormally = WIFEXITED(status);
            // A child ended by a signal, as after kill(), gets exit code -1.
            m_exitCode = m_exitedNormally ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            return true;
        }
        if (done < 0 && errno != EINTR) {
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Draining while waiting matters: a child blocked on a full pipe could not exit.
        if (m_output >= 0)
            readAvailable(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CrashChild::kill(int milliseconds)
{
    // A child that has already been reaped counts as killed, so ending early is no failure.
    if (m_pid <= 0)
        return true;
    ::kill(m_pid, SIGKILL);
    return reap(milliseconds);
}

bool CrashChild::waitForExit(int milliseconds)
{
    return m_pid <= 0 || reap(milliseconds);
}

const QByteArray& CrashChild::output()
{
    // Once the child has ended the pipe ends too: read it to its end.
    while (m_pid <= 0 && m_output >= 0)
        readAvailable(1000);
    // Takes only what is waiting, in one read of at most 4096 bytes; the returned reference shows
    // later reads as well.
    if (m_pid > 0)
        readAvailable(0);
    return m_written;
}

} // namespace vesk::test
