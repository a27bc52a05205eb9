/*
 * Writes snapshots one after another on a thread of its own, fed by a queue of tasks. enqueue
 * keeps only the newest waiting snapshot, while writeSynchronously queues a task and waits for its
 * outcome. m_queueMutex guards the queue and the stop flag; m_lock guards the waiting snapshot,
 * the observer and the last result, and is not held during a write.
 */
#include "MusicLibraryPersistenceCoordinator.h"

#include <future>

namespace vesk {

MusicLibraryPersistenceCoordinator::MusicLibraryPersistenceCoordinator(WriteFunction write)
    : m_write(std::move(write))
    , m_thread([this] { run(); })
{
}

// Tasks already queued still run, since run returns only once the queue is empty; the join waits
// for them.
MusicLibraryPersistenceCoordinator::~MusicLibraryPersistenceCoordinator()
{
    {
        std::lock_guard guard(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_thread.join();
}

void MusicLibraryPersistenceCoordinator::run()
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_queueMutex);
            m_queueChanged.wait(guard, [&] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping with nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs without the queue lock, so submit does not wait for a write.
        task();
    }
}

void MusicLibraryPersistenceCoordinator::submit(std::function<void()> task)
{
    {
        std::lock_guard guard(m_queueMutex);
        m_tasks.push_back(std::move(task));
    }
    m_queueChanged.notify_one();
}

bool MusicLibraryPersistenceCoordinator::isOnWriterThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void MusicLibraryPersistenceCoordinator::setFailureObserver(FailureObserver observer)
{
    std::lock_guard guard(m_lock);
    m_failureObserver = std::move(observer);
}

void MusicLibraryPersistenceCoordinator::enqueue(MusicLibrarySnapshot snapshot, const QUuid& token)
{
    {
        std::lock_guard guard(m_lock);
        m_pendingSnapshot = std::move(snapshot);
        m_pendingToken = token;
        // The scheduled drain will find the replaced snapshot. If B and then C arrive while A is
        // being written, B is never written.
        if (m_drainScheduled)
            return;
        m_drainScheduled = true;
    }
    submit([this] { drain(); });
}

void MusicLibraryPersistenceCoordinator::drain()
{
    std::unique_lock guard(m_lock);
    while (m_pendingSnapshot) {
        MusicLibrarySnapshot snapshot = std::move(*m_pendingSnapshot);
        const QUuid token = m_pendingToken;
        m_pendingSnapshot.reset();
        m_pendingToken = QUuid();
        guard.unlock();
        const VeskStatus status = m_write(snapshot);
        FailureObserver observer;
        guard.lock();
        ++m_completedWriteSequence;
        m_lastCompletedToken = token;
        m_lastCompletedWriteSucceeded = status.ok();
        if (!status.ok() && m_failureObserver) {
            observer = m_failureObserver;
            // Unlocked, so the observer may itself call enqueue or result.
            guard.unlock();
            observer(status.error());
            guard.lock();
        }
    }
    // Cleared under the same lock that found nothing waiting, so a later enqueue is sure to
    // schedule a new drain.
    m_drainScheduled = false;
}

bool MusicLibraryPersistenceCoordinator::writeNow(const MusicLibrarySnapshot& snapshot, const QUuid& token)
{
    const VeskStatus status = m_write(snapshot);
    FailureObserver observer;
    {
        std::lock_guard guard(m_lock);
        ++m_completedWriteSequence;
        m_lastCompletedToken = token;
        m_lastCompletedWriteSucceeded = status.ok();
        if (!status.ok())
            observer = m_failureObserver;
    }
    if (observer)
        observer(status.error());
    return status.ok();
}

bool MusicLibraryPersistenceCoordinator::writeSynchronously(MusicLibrarySnapshot snapshot, const QUuid& token)
{
    // Draining first keeps an older waiting snapshot from overwriting this one. If the drain has
    // just written this token successfully, a second write is spared.
    auto body = [this, &snapshot, &token] {
        drain();
        if (result(token) == true)
            return true;
        return writeNow(snapshot, token);
    };
    // Waiting here for a task queued behind the current one would never end.
    if (isOnWriterThread())
        return body();
    std::promise<bool> done;
    // Capturing locals by reference holds because the caller stays blocked until the value is set.
    submit([&] { done.set_value(body()); });
    return done.get_future().get();
}

// Knows only the latest write; an earlier token gives no value.
std::optional<bool> MusicLibraryPersistenceCoordinator::result(const QUuid& token) const
{
    std::lock_guard guard(m_lock);
    if (!m_lastCompletedToken || *m_lastCompletedToken != token)
        return std::nullopt;
    return m_lastCompletedWriteSucceeded;
}

quint64 MusicLibraryPersistenceCoordinator::completedWriteCount() const
{
    std::lock_guard guard(m_lock);
    return m_completedWriteSequence;
}

} // namespace vesk
