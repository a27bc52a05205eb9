#pragma once

#include "VeskResult.h"

#include <QUuid>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk {

// A store's serial writer: one background thread that writes the newest
// state handed to it. A state handed over while another waits replaces it
// unwritten; one handed over during a write is written after it. The token of
// each request (a UUID chosen by the caller) tells whether that request's
// state reached the disk.
template <typename Payload>
class VeskPersistenceCoordinator {
public:
    // Writes one state; runs on the writer thread only.
    using WriteFunction = std::function<VeskStatus(const Payload&)>;
    // Told about every failed write, on the writer thread.
    using FailureObserver = std::function<void(const VeskError&)>;

    explicit VeskPersistenceCoordinator(WriteFunction write)
        : m_write(std::move(write))
        , m_thread([this] { run(); })
    {
    }

    // Finishes every queued write, then stops the writer thread.
    ~VeskPersistenceCoordinator()
    {
        {
            std::lock_guard guard(m_queueMutex);
            m_stopping = true;
        }
        m_queueChanged.notify_all();
        m_thread.join();
    }
    VeskPersistenceCoordinator(const VeskPersistenceCoordinator&) = delete;
    VeskPersistenceCoordinator& operator=(const VeskPersistenceCoordinator&) = delete;

    // Any thread; returns at once.
    void enqueue(Payload payload, const QUuid& token)
    {
        {
            std::lock_guard guard(m_lock);
            m_pendingPayload = std::move(payload);
            m_pendingToken = token;
            if (m_drainScheduled)
                return;
            m_drainScheduled = true;
        }
        submit([this] { drain(); });
    }

    // Writes whatever is pending, then this state unless the last completed
    // write carried `token` and succeeded. Blocks until done; from the writer
    // thread itself it runs inline. True when this state (or the one written
    // under its token) is on disk.
    bool writeSynchronously(Payload payload, const QUuid& token)
    {
        auto body = [this, &payload, &token] {
            drain();
            if (result(token) == true)
                return true;
            return writeNow(payload, token);
        };
        if (isOnWriterThread())
            return body();
        std::promise<bool> done;
        submit([&] { done.set_value(body()); });
        return done.get_future().get();
    }

    // True or false when the last completed write carried `token`; nothing
    // when it carried another token or no write completed yet.
    std::optional<bool> result(const QUuid& token) const
    {
        std::lock_guard guard(m_lock);
        if (!m_lastCompletedToken || *m_lastCompletedToken != token)
            return std::nullopt;
        return m_lastCompletedWriteSucceeded;
    }

    quint64 completedWriteCount() const
    {
        std::lock_guard guard(m_lock);
        return m_completedWriteSequence;
    }

    void setFailureObserver(FailureObserver observer)
    {
        std::lock_guard guard(m_lock);
        m_failureObserver = std::move(observer);
    }

    // Runs `task` on the writer thread after what is queued before it.
    void submit(std::function<void()> task)
    {
        {
            std::lock_guard guard(m_queueMutex);
            m_tasks.push_back(std::move(task));
        }
        m_queueChanged.notify_one();
    }

    bool isOnWriterThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run()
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
            task();
        }
    }

    void drain()
    {
        std::unique_lock guard(m_lock);
        while (m_pendingPayload) {
            Payload payload = std::move(*m_pendingPayload);
            const QUuid token = m_pendingToken;
            m_pendingPayload.reset();
            m_pendingToken = QUuid();
            guard.unlock();
            const VeskStatus status = m_write(payload);
            guard.lock();
            record(guard, token, status);
        }
        m_drainScheduled = false;
    }

    bool writeNow(const Payload& payload, const QUuid& token)
    {
        const VeskStatus status = m_write(payload);
        std::unique_lock guard(m_lock);
        record(guard, token, status);
        return status.ok();
    }

    // Records a completed write; tells the failure observer without holding
    // the lock. Called and returns with `guard` held.
    void record(std::unique_lock<std::mutex>& guard, const QUuid& token, const VeskStatus& status)
    {
        ++m_completedWriteSequence;
        m_lastCompletedToken = token;
        m_lastCompletedWriteSucceeded = status.ok();
        if (!status.ok() && m_failureObserver) {
            FailureObserver observer = m_failureObserver;
            guard.unlock();
            observer(status.error());
            guard.lock();
        }
    }

    WriteFunction m_write;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;

    mutable std::mutex m_lock; // guards the fields below; never held while writing
    std::optional<Payload> m_pendingPayload;
    QUuid m_pendingToken;
    bool m_drainScheduled = false;
    quint64 m_completedWriteSequence = 0;
    std::optional<QUuid> m_lastCompletedToken;
    bool m_lastCompletedWriteSucceeded = false;
    FailureObserver m_failureObserver;

    std::thread m_thread; // last: starts after every field is ready
};

} // namespace vesk
