#pragma once

#include <QUuid>

#include <stop_token>

namespace vesk {

// One long operation's slot: starting an operation renews the id and cancels
// the one before; a result is applied only while its id is still current.
// Owned and used on one thread (the main thread for every store and state
// object); the stop token it hands out may be read from any thread.
class VeskOperationSlot {
public:
    struct Ticket {
        QUuid id;
        std::stop_token stopToken;
    };

    ~VeskOperationSlot() { cancel(); }

    Ticket start();
    // Cancels the running operation, if any; no id is current afterwards.
    void cancel();
    // Asks the running operation to stop but keeps its id current, for an
    // operation that reports its own end (a cancelled batch still returns).
    void requestStop();
    bool isCurrent(const QUuid& id) const { return !id.isNull() && id == m_id; }
    QUuid currentId() const { return m_id; }
    bool isRunning() const { return !m_id.isNull(); }
    // The running operation's stop token (one that never stops when none runs).
    std::stop_token stopToken() const { return m_stop.get_token(); }
    // Marks the operation with `id` as finished (no longer running) if it is
    // the current one; a stale id changes nothing.
    void finish(const QUuid& id);

private:
    QUuid m_id;
    std::stop_source m_stop{std::nostopstate};
};

} // namespace vesk
