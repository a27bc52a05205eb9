#pragma once

// The longest time the main thread went without turning its event loop
// while an operation runs: a timer of no delay fires on every turn, and what
// the benchmark itself runs between two turns counts as one stall. Beside
// it, the main thread's own processor time during that stall: on a busy
// machine a stall can be mostly time spent waiting for a processor, which
// this tells apart from work.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace vesk::bench {

class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    // Marks a turn of the loop (call before and after running something).
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        const double gap = (now - m_last) / 1e6;
        if (gap > m_longest) {
            m_longest = gap;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }
    // The longest stall since `start`, in milliseconds.
    double stop()
    {
        turn();
        m_timer.stop();
        return m_longest;
    }
    // The main thread's processor time during the longest stall.
    double longestCpuMs() const { return m_longestCpu; }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

private:
    static double threadCpuMs()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

// Turns the event loop until `done` holds or `timeoutMs` passed; whether
// `done` held.
template <typename Done>
bool turnUntil(Done done, qint64 timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace vesk::bench
