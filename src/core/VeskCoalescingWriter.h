#pragma once

#include "VeskResult.h"
#include "VeskSerialWorkerThread.h"

#include <QUuid>

#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace vesk {

// A store's serial writer: one background thread that writes the newest
// payload handed to it. A payload handed over while another waits replaces
// it unwritten; one handed over during a write is written after it. The
// token of each request (a UUID chosen by the caller) tells whether that
// request's payload reached the disk.
template <typename Payload>
class VeskCoalescingWriter {
public:
    // Writes one payload; runs on the writer thread only.
    using WriteFunction = std::function<VeskStatus(const Payload&)>;
    // Told about every failed write, on the writer thread.
    using FailureObserver = std::function<void(const VeskError&)>;

    explicit VeskCoalescingWriter(WriteFunction write) : m_write(std::move(write)) {}
    // Finishes every queued write, then stops the writer thread.
    ~VeskCoalescingWriter() = default;
    VeskCoalescingWriter(const VeskCoalescingWriter&) = delete;
    VeskCoalescingWriter& operator=(const VeskCoalescingWriter&) = delete;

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

    // Writes whatever is pending, then this payload unless the last
    // completed write carried `token` and succeeded. Blocks until done; from
    // the writer thread itself it runs inline. True when this payload (or
    // the one written under its token) is on disk.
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

    // Runs `done` on the writer thread once every payload handed over before
    // has been written (or replaced by a newer one that has), told whether
    // the last write that completed succeeded; true when none has yet.
    void afterQueuedWrites(std::function<void(bool lastWriteSucceeded)> done)
    {
        submit([this, done = std::move(done)] {
            bool succeeded = true;
            {
                std::lock_guard guard(m_lock);
                if (m_lastCompletedToken)
                    succeeded = m_lastCompletedWriteSucceeded;
            }
            done(succeeded);
        });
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
    void submit(std::function<void()> task) { m_worker.submit(std::move(task)); }
    bool isOnWriterThread() const { return m_worker.isOnWorkerThread(); }

private:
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

    // Caller holds `guard`; the observer runs without it.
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

    mutable std::mutex m_lock; // guards the fields below; never held while writing
    std::optional<Payload> m_pendingPayload;
    QUuid m_pendingToken;
    bool m_drainScheduled = false;
    quint64 m_completedWriteSequence = 0;
    std::optional<QUuid> m_lastCompletedToken;
    bool m_lastCompletedWriteSucceeded = false;
    FailureObserver m_failureObserver;

    VeskSerialWorkerThread m_worker; // last: its thread stops before the fields above go
};

} // namespace vesk
