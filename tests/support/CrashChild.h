#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/types.h>

namespace vesk::test {

// A copy of this test executable that runs one "...Child" test (a writer)
// until the parent kills it at a moment of its choosing. Started with
// posix_spawn: a child started through QProcess blinds ThreadSanitizer to
// the starting thread from then on. Its standard output and error go to a
// pipe the parent reads.
class CrashChild {
public:
    using Environment = QList<QPair<QByteArray, QByteArray>>;

    // Runs `--gtest_filter=<testName>` with `environment` set over ours,
    // through `wrapper` (a program and its first arguments) when given.
    CrashChild(const QString& testName, const Environment& environment, const QStringList& wrapper = {});
    // Kills and reaps a child still running.
    ~CrashChild();
    CrashChild(const CrashChild&) = delete;
    CrashChild& operator=(const CrashChild&) = delete;

    bool started() const { return m_pid > 0; }
    // Reads the child's output until it contains `marker`; false when
    // `milliseconds` pass or the output ends first.
    bool waitForOutput(const QByteArray& marker, int milliseconds);
    // Reads the child's output until `enough` holds for it.
    bool waitForOutput(const std::function<bool(const QByteArray&)>& enough, int milliseconds);
    // Whether the child has not ended yet.
    bool running();
    // Kills the child with SIGKILL and reaps it; false when it cannot be
    // reaped within `milliseconds`.
    bool kill(int milliseconds = 30'000);
    // Waits for the child to end by itself; false when it has not within
    // `milliseconds`. Its exit code lands in exitCode().
    bool waitForExit(int milliseconds);
    int exitCode() const { return m_exitCode; }
    bool exitedNormally() const { return m_exitedNormally; }
    // Everything the child wrote so far (all of it once it has ended).
    const QByteArray& output();

private:
    void readAvailable(int milliseconds);
    bool reap(int milliseconds);

    pid_t m_pid = -1;
    int m_output = -1;
    int m_exitCode = -1;
    bool m_exitedNormally = false;
    QByteArray m_written;
};

// Kill moments drawn at random, seeded from the system: the seed is in the
// trace of every failure while this lives, so a failing run can be replayed.
class KillMoments {
public:
    KillMoments();
    // A wait of `from` ... `to` milliseconds.
    int between(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }
    unsigned seed() const { return m_seed; }

private:
    unsigned m_seed;
    ::testing::ScopedTrace m_trace;
    std::mt19937 m_random;
};

// Waits for the child's "start" line, lets it run `milliseconds`, kills it,
// and checks that it reported no "error".
::testing::AssertionResult killAfterStart(CrashChild& child, int milliseconds);

// Lets the child run to its end, to learn how long a whole run takes (a
// loop of kills then falls anywhere within that time): waits for its
// "start" line, times it from there to its exit into `milliseconds` (at
// least 1), and checks that it reported no "error".
::testing::AssertionResult runToEnd(CrashChild& child, qint64& milliseconds);

} // namespace vesk::test
