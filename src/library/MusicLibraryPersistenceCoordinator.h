#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskResult.h>

#include <QUuid>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk {

// The library's serial writer: one background thread that writes the newest
// snapshot handed to it. A snapshot handed over while another waits replaces
// it unwritten; one handed over during a write is written after it. The
// token of each request (a UUID chosen by the caller) tells whether that
// request's snapshot reached the disk.
class MusicLibraryPersistenceCoordinator {
public:
    // Writes one snapshot; runs on the writer thread only.
    using WriteFunction = std::function<VeskStatus(const MusicLibrarySnapshot&)>;
    // Told about every failed write, on the writer thread.
    using FailureObserver = std::function<void(const VeskError&)>;

    explicit MusicLibraryPersistenceCoordinator(WriteFunction write);
    // Finishes every queued write, then stops the writer thread.
    ~MusicLibraryPersistenceCoordinator();
    MusicLibraryPersistenceCoordinator(const MusicLibraryPersistenceCoordinator&) = delete;
    MusicLibraryPersistenceCoordinator& operator=(const MusicLibraryPersistenceCoordinator&) = delete;

    // Any thread; returns at once.
    void enqueue(MusicLibrarySnapshot snapshot, const QUuid& token);
    // Writes whatever is pending, then this snapshot unless the last
    // completed write carried `token` and succeeded. Blocks until done; from
    // the writer thread itself it runs inline. True when this snapshot (or
    // the one written under its token) is on disk.
    bool writeSynchronously(MusicLibrarySnapshot snapshot, const QUuid& token);
    // True or false when the last completed write carried `token`; nothing
    // when it carried another token or no write completed yet.
    std::optional<bool> result(const QUuid& token) const;
    quint64 completedWriteCount() const;

    void setFailureObserver(FailureObserver observer);
    // Runs `task` on the writer thread after what is queued before it.
    void submit(std::function<void()> task);
    bool isOnWriterThread() const;

private:
    void run();
    void drain();
    bool writeNow(const MusicLibrarySnapshot& snapshot, const QUuid& token);
    void record(const QUuid& token, bool succeeded);

    WriteFunction m_write;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;

    mutable std::mutex m_lock; // guards the fields below; never held while writing
    std::optional<MusicLibrarySnapshot> m_pendingSnapshot;
    QUuid m_pendingToken;
    bool m_drainScheduled = false;
    quint64 m_completedWriteSequence = 0;
    std::optional<QUuid> m_lastCompletedToken;
    bool m_lastCompletedWriteSucceeded = false;
    FailureObserver m_failureObserver;

    std::thread m_thread; // last: starts after every field is ready
};

} // namespace vesk
