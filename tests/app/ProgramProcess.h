#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace vesk::test {

// A child process started in the background with an environment of its own
// (posix_spawn, see ToolProcess.h for why not QProcess). Killed when the
// object goes while it still runs.
class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // From the next start on, the child's standard error goes to `path`
    // (appended to), so that a test can read what it reported.
    void captureErrorsTo(const QString& path) { m_errorPath = path; }
    // The test process's environment with `set` applied and `unset` removed.
    bool start(const QString& program, const QStringList& arguments, const QHash<QString, QString>& set,
        const QStringList& unset = {});
    // Runs the event loop while waiting; the exit code, or none on timeout
    // or when it did not exit normally.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    void sendSignal(int signal);
    bool isRunning() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
    QString m_errorPath;
};

} // namespace vesk::test
