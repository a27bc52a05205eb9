#pragma once

// A real watcher over folders whose batches reach an application state on
// the main thread, as the program's own watcher hands them on, and the paths
// it reported as present, so a test can wait until the watcher has seen a
// file before looking at what the state made of it.

#include "platform/WatchedFolderMonitor.h"
#include "platform/WatchedFolderPathChange.h"
#include "state/appstate/AppState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>

namespace vesk::test {

class WatchedFolderFeed {
public:
    WatchedFolderFeed(AppState& state, const QStringList& folders)
        : m_target(&state)
        , m_shared(std::make_shared<Shared>())
        , m_monitor(folders, [target = m_target, shared = m_shared](const WatchedFolderPathChanges& changes) {
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->holding) {
                    shared->held.append(changes);
                    return;
                }
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [target, shared, changes] {
                deliver(target, *shared, changes);
            }, Qt::QueuedConnection);
        })
    {
    }

    WatchedFolderMonitor& monitor() { return m_monitor; }
    bool started() { return m_monitor.snapshot().completedStarts == 1; }
    bool reported(const QString& path) const { return m_shared->reported.contains(path); }
    // Whether `path` or a folder holding it was reported: a folder that came
    // with files already in it is reported as the folder alone.
    bool covered(QString path) const
    {
        while (!m_shared->reported.contains(path)) {
            const QString parent = QFileInfo(path).path();
            if (parent == path)
                return false;
            path = parent;
        }
        return true;
    }
    void forgetReported() { m_shared->reported.clear(); }

    // From now on the watcher's batches wait here until deliverHeld hands
    // them on, so a test can put one at an exact moment of the state's work.
    void hold()
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->holding = true;
    }
    // Whether a held batch names `to` as the end of a rename.
    bool holdsMoveTo(const QString& to) const
    {
        const std::lock_guard lock(m_shared->mutex);
        for (const WatchedFolderPathChanges& changes : std::as_const(m_shared->held))
            for (const WatchedFolderMove& move : changes.moves)
                if (move.to == to)
                    return true;
        return false;
    }
    // Whether a held batch tells of `path`, as come or as the end of a rename.
    bool holds(const QString& path) const
    {
        const std::lock_guard lock(m_shared->mutex);
        for (const WatchedFolderPathChanges& changes : std::as_const(m_shared->held)) {
            for (const WatchedFolderPathChange& change : changes)
                if (change.exists && change.path == path)
                    return true;
            for (const WatchedFolderMove& move : changes.moves)
                if (move.to == path)
                    return true;
        }
        return false;
    }
    // The held batches, in order, handed to the caller; later ones are
    // still held.
    QList<WatchedFolderPathChanges> takeHeld()
    {
        const std::lock_guard lock(m_shared->mutex);
        return std::exchange(m_shared->held, {});
    }
    // Applies the held batches on this (the main) thread now, in order, and
    // stops holding.
    void deliverHeld()
    {
        QList<WatchedFolderPathChanges> batches;
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->holding = false;
            batches.swap(m_shared->held);
        }
        for (const WatchedFolderPathChanges& changes : std::as_const(batches))
            deliver(m_target, *m_shared, changes);
    }

private:
    // Shared with the batches still on their way to the main thread.
    struct Shared {
        // Main thread only.
        QSet<QString> reported;
        mutable std::mutex mutex;
        bool holding = false;
        QList<WatchedFolderPathChanges> held;
    };

    static void deliver(const QPointer<AppState>& target, Shared& shared, const WatchedFolderPathChanges& changes)
    {
        if (!target)
            return;
        target->watchedFolders().applyWatchedFolderChanges(changes);
        for (const WatchedFolderPathChange& change : changes)
            if (change.exists)
                shared.reported.insert(change.path);
    }

    QPointer<AppState> m_target;
    std::shared_ptr<Shared> m_shared;
    WatchedFolderMonitor m_monitor;
};

} // namespace vesk::test
