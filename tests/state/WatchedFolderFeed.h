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
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

namespace vesk::test {

class WatchedFolderFeed {
public:
    WatchedFolderFeed(AppState& state, const QStringList& folders)
        : m_reported(std::make_shared<QSet<QString>>())
        , m_monitor(folders, [target = QPointer<AppState>(&state), reported = m_reported](
                                 const WatchedFolderPathChanges& changes) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [target, reported, changes] {
                if (!target)
                    return;
                target->watchedFolders().applyWatchedFolderChanges(changes);
                for (const WatchedFolderPathChange& change : changes)
                    if (change.exists)
                        reported->insert(change.path);
            }, Qt::QueuedConnection);
        })
    {
    }

    WatchedFolderMonitor& monitor() { return m_monitor; }
    bool started() { return m_monitor.snapshot().completedStarts == 1; }
    bool reported(const QString& path) const { return m_reported->contains(path); }
    // Whether `path` or a folder holding it was reported: a folder that came
    // with files already in it is reported as the folder alone.
    bool covered(QString path) const
    {
        while (!m_reported->contains(path)) {
            const QString parent = QFileInfo(path).path();
            if (parent == path)
                return false;
            path = parent;
        }
        return true;
    }
    void forgetReported() { m_reported->clear(); }

private:
    // Shared with the batches still on their way to the main thread.
    std::shared_ptr<QSet<QString>> m_reported;
    WatchedFolderMonitor m_monitor;
};

} // namespace vesk::test
