// The watched folders that owe a re-read: noted when the watcher tells of
// something there or says it may have missed changes there, and let go once
// everything it told of is applied and saved.

#include "state/intake/WatchedFolders.h"

#include "state/intake/ScanCandidates.h"
#include "state/moves/ScanVisibility.h"
#include "state/queue/SortOrders.h"

#include "core/VeskOwnWorkingFiles.h"
#include "core/VeskPaths.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace vesk {

// Whether a batch opens `path`, which appeared: only where the folder's own
// scan would have found it (see applyChanges).
bool WatchedFolders::opensWhenAppearing(const QString& path, bool mayAffectDescendants, const QSet<QString>& watchedFolders)
{
    return scanWalkReachesPath(path, watchedFolders) && !isOwnWorkingFilePath(path)
        && (mayAffectDescendants || !ScanCandidates::passesOverByName(path));
}

// The nearest watched folder that is `path` or holds it; empty for none.
QString WatchedFolders::watchedFolderHolding(QString path, const QSet<QString>& watchedFolders)
{
    while (!path.isEmpty()) {
        if (watchedFolders.contains(path))
            return path;
        const QString parent = VeskPaths::parentFolderPath(path);
        if (parent == path)
            break;
        path = parent;
    }
    return QString();
}

QSet<QString>& WatchedFolders::rereadsOwed()
{
    if (!m_rereadsOwed) {
        m_rereadsOwedAtStart = m_host.foldersOwingAReread();
        m_rereadsOwed = QSet<QString>(m_rereadsOwedAtStart.cbegin(), m_rereadsOwedAtStart.cend());
    }
    return *m_rereadsOwed;
}

void WatchedFolders::oweRereads(const QStringList& folders)
{
    QSet<QString>& owed = rereadsOwed();
    bool grew = false;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && !owed.contains(folder)) {
            owed.insert(folder);
            grew = true;
        }
    }
    if (!grew)
        return;
    QStringList stored(owed.cbegin(), owed.cend());
    SortOrders::sortFolderPaths(stored);
    m_host.storeFoldersOwingAReread(stored);
}

void WatchedFolders::oweRereadsAtTheEnd(const QStringList& openedFolders)
{
    // Whatever the watcher told of and is not applied, opened and saved yet,
    // or may have missed: its watched folders are read again at the next
    // start too, so nothing that came is lost however far behind this run
    // was. Those still owed stay so.
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    QSet<QString> behind = m_shortfall;
    for (const QString& path : openedFolders)
        behind.insert(watchedFolderHolding(VeskPaths::standardizedLocalPath(path), watchedFolders));
    for (const QString& path : heldAppearedPaths()) {
        const QString folder = watchedFolderHolding(path, watchedFolders);
        if (!behind.contains(folder) && opensWhenAppearing(path, QFileInfo(path).isDir(), watchedFolders))
            behind.insert(folder);
    }
    oweRereads(QStringList(behind.cbegin(), behind.cend()));
}

QStringList WatchedFolders::rereadsOwedAtStart(const QSet<QString>& watchedFolders)
{
    // Owed still until the re-read is applied and saved; one no longer
    // watched is owed nothing.
    QSet<QString>& owed = rereadsOwed();
    QStringList rereads;
    bool dropped = false;
    for (const QString& folder : std::as_const(m_rereadsOwedAtStart)) {
        if (watchedFolders.contains(folder) && QFileInfo(folder).isDir())
            rereads.append(folder);
        else
            dropped = owed.remove(folder) || dropped;
    }
    if (dropped) {
        QStringList stored(owed.cbegin(), owed.cend());
        SortOrders::sortFolderPaths(stored);
        m_host.storeFoldersOwingAReread(stored);
    }
    ++m_rereadsGeneration;
    return rereads;
}

void WatchedFolders::oweRereadsFor(const QList<WatchedFolderPathChanges>& batches)
{
    ++m_rereadsGeneration;
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    const QSet<QString>& owed = rereadsOwed();
    if (std::all_of(watched.cbegin(), watched.cend(), [&](const QString& folder) { return owed.contains(folder); }))
        return;
    QStringList folders;
    for (const WatchedFolderPathChanges& changes : batches) {
        for (const WatchedFolderPathChange& change : changes) {
            if (!change.exists)
                continue;
            const QString path = VeskPaths::standardizedLocalPath(change.path);
            const QString folder = watchedFolderHolding(path, watchedFolders);
            if (folder.isEmpty() || owed.contains(folder) || folders.contains(folder))
                continue;
            if (opensWhenAppearing(path, change.mayAffectDescendants, watchedFolders))
                folders.append(folder);
        }
    }
    oweRereads(folders);
}

void WatchedFolders::noteShortfall(const QStringList& folders)
{
    m_shortfall = QSet<QString>(folders.cbegin(), folders.cend());
    if (!folders.isEmpty()) {
        ++m_rereadsGeneration;
        oweRereads(folders);
    }
    checkRereadsOwedLater();
}

bool WatchedFolders::hasSettledAllItWasTold()
{
    if (m_host.didPrepareForTermination() || !m_shortfall.isEmpty() || m_holdCount->holds.load() > 0
        || !m_heldChanges.isEmpty() || m_heldRun || !m_appearedAside.isEmpty() || !m_unapplied.isEmpty())
        return false;
    // What the last run left owed is read once the restore settled.
    if (!m_tookWhatWasLeftHeld && !m_rereadsOwedAtStart.isEmpty())
        return false;
    {
        const std::lock_guard lock(m_inbox->mutex);
        if (!m_inbox->batches.isEmpty())
            return false;
    }
    return !m_host.hasUnfinishedWatchedFolderOpens();
}

void WatchedFolders::checkRereadsOwedLater()
{
    if (m_rereadsCheckPosted)
        return;
    m_rereadsCheckPosted = true;
    QPointer<WatchedFolders> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        self->m_rereadsCheckPosted = false;
        self->clearRereadsOwedOnceSaved();
    }, Qt::QueuedConnection);
}

void WatchedFolders::clearRereadsOwedOnceSaved()
{
    if (rereadsOwed().isEmpty() || m_rereadsSaveFor == m_rereadsGeneration || !hasSettledAllItWasTold())
        return;
    // What the open added must be on disk before the note that a re-read
    // is owed goes.
    const quint64 generation = m_rereadsGeneration;
    m_rereadsSaveFor = generation;
    QPointer<WatchedFolders> self(this);
    m_host.saveQueueAndLibraryNow([self, generation](bool saved) {
        if (!self)
            return;
        self->m_rereadsSaveFor.reset();
        if (!saved || self->m_rereadsGeneration != generation || !self->hasSettledAllItWasTold())
            return;
        self->m_rereadsOwed->clear();
        self->m_host.storeFoldersOwingAReread({});
    });
}

} // namespace vesk
