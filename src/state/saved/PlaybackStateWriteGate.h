#pragma once

#include <QMutex>
#include <QUuid>

namespace vesk {

// Lets only the newest of several background writes land. A writer stores a
// fresh id under the lock and remembers it; the write itself checks, under
// the lock, that the gate still holds that id, and writes only then. Shared
// between the main thread and the write tasks.
class PlaybackStateWriteGate {
public:
    // Stores and returns a fresh id; writes holding an older id no longer land.
    QUuid renew()
    {
        QMutexLocker locker(&m_lock);
        m_currentOperationID = QUuid::createUuid();
        return m_currentOperationID;
    }

    // Runs `write` under the lock when `id` is still the gate's id; returns
    // whether it ran.
    template <typename Write>
    bool writeIfCurrent(const QUuid& id, Write&& write)
    {
        QMutexLocker locker(&m_lock);
        if (id != m_currentOperationID)
            return false;
        write();
        return true;
    }

private:
    QMutex m_lock;
    QUuid m_currentOperationID = QUuid::createUuid();
};

} // namespace vesk
