#pragma once

// The longest time the main thread went without turning its event loop
// while an operation runs: a timer of no delay fires on every turn, and what
// the benchmark itself runs between two turns counts as one stall.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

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
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // Marks a turn of the loop (call before and after running something).
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, (now - m_last) / 1e6);
        m_last = now;
    }
    // The longest stall since `start`, in milliseconds.
    double stop()
    {
        turn();
        m_timer.stop();
        return m_longest;
    }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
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
