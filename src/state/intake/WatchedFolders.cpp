// Watched folders: the list of folders, adding to it, keeping the watcher
// on it, and what a batch of the watcher's changes does to the queue.

#include "state/intake/WatchedFolders.h"

#include "state/intake/OpenRequestURLs.h"
#include "state/intake/PathInsideFolders.h"
#include "state/intake/ScanCandidates.h"
#include "state/intake/ScanFolderWalk.h"
#include "state/queue/PlaybackQueue.h"
#include "state/queue/SortOrders.h"

#include "core/VeskOwnWorkingFiles.h"
#include "core/VeskPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace vesk {

namespace {

bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return !url.scheme().isEmpty() && !url.isLocalFile()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

WatchedFolders::WatchedFolders(Host& host, std::unique_ptr<FolderWatcher> watcher, PlaybackQueue& queue,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_watcher(std::move(watcher))
    , m_queue(queue)
{
}

WatchedFolders::~WatchedFolders()
{
    stopWatching();
}

void WatchedFolders::startWatching()
{
    QPointer<WatchedFolders> self(this);
    // The watcher reports from a thread of its own; the queue is looked at
    // only once the report has reached the main thread.
    m_watcher->setWatchedFolderNoticeHandler([self](const QString& notice) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, notice] {
            if (self && !self->m_host.didPrepareForTermination())
                self->m_host.setErrorMessage(notice);
        }, Qt::QueuedConnection);
    });
    // The batch waits in the inbox, where the end of the program still
    // finds it, until the main thread takes it.
    m_watcher->startWatchingFolders(m_host.watchedFolderPaths(),
        [self, inbox = m_inbox](const WatchedFolderPathChanges& changes) {
            {
                const std::lock_guard lock(inbox->mutex);
                inbox->batches.append(changes);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    self->takeInbox();
            }, Qt::QueuedConnection);
        });
    m_watching = true;
}

void WatchedFolders::stopWatching()
{
    if (m_watching) {
        m_watcher->stopWatchingFolders();
        m_watching = false;
    }
}

void WatchedFolders::takeInbox()
{
    QList<WatchedFolderPathChanges> batches;
    {
        const std::lock_guard lock(m_inbox->mutex);
        batches = std::exchange(m_inbox->batches, {});
    }
    for (const WatchedFolderPathChanges& changes : std::as_const(batches))
        handleWatchedFolderChange(changes);
}

void WatchedFolders::handleWatchedFolderChange(const WatchedFolderPathChanges& changes)
{
    if (changes.isEmpty())
        return;
    m_unapplied.append(changes);
    QPointer<WatchedFolders> self(this);
    // Each call takes the oldest batch: queued calls run in the order posted.
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->m_host.didPrepareForTermination() || self->m_unapplied.isEmpty())
            return;
        const WatchedFolderPathChanges next = self->m_unapplied.takeFirst();
        self->m_watcher->handleWatchedFolderChanges(*self, next);
    }, Qt::QueuedConnection);
}

void WatchedFolders::addWatchedFolder(const QList<QUrl>& urls)
{
    const QList<QUrl> unique = uniqueStandardizedFileURLs(urls, QueueIntake::kMaxOpenURLs);
    if (unique.isEmpty())
        return;
    QStringList paths = m_host.watchedFolderPaths();
    QSet<QString> known(paths.cbegin(), paths.cend());
    QList<QUrl> added;
    for (const QUrl& url : unique) {
        if (paths.size() >= kMaxWatchedFolders)
            break;
        const QString path = VeskPaths::path(url);
        const QFileInfo info(path);
        if (!info.exists() || !info.isDir())
            continue;
        if (known.contains(path))
            continue;
        known.insert(path);
        paths.append(path);
        added.append(url);
    }
    SortOrders::sortFolderPaths(paths);
    m_host.setWatchedFolderPaths(paths);
    m_watcher->updateWatchedFolders(m_host.watchedFolderPaths());
    if (!added.isEmpty())
        m_host.openURLs(added, QueueIntake::OpenOrigin::request);
}

void WatchedFolders::clearWatchedFolders()
{
    m_host.setWatchedFolderPaths({});
    m_watcher->updateWatchedFolders({});
}

std::function<WatchedFolders::ChangeHold()> WatchedFolders::changeHolder()
{
    return [count = m_holdCount, self = QPointer<WatchedFolders>(this)]() -> ChangeHold {
        ++count->holds;
        return ChangeHold(nullptr, [count, self](void*) {
            if (--count->holds > 0)
                return;
            // Posted after whatever the holder had done on the main thread
            // (the records following the moved files).
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    self->applyHeldChanges();
            }, Qt::QueuedConnection);
        });
    };
}

void WatchedFolders::applyWatchedFolderChanges(const WatchedFolderPathChanges& changes)
{
    if (changes.isEmpty())
        return;
    // A batch that comes after a hold went but before the held ones were
    // applied waits behind them.
    if (m_holdCount->holds.load() > 0 || !m_heldChanges.isEmpty()) {
        m_heldChanges.append(changes);
        return;
    }
    applyChanges(changes);
}

QStringList WatchedFolders::heldAppearedPaths() const
{
    QList<WatchedFolderPathChanges> batches = m_heldChanges + m_unapplied;
    {
        const std::lock_guard lock(m_inbox->mutex);
        batches += m_inbox->batches;
    }
    QStringList paths;
    QSet<QString> seen;
    for (const WatchedFolderPathChanges& changes : std::as_const(batches)) {
        for (const WatchedFolderPathChange& change : changes) {
            const QString path = VeskPaths::standardizedLocalPath(change.path);
            if (!change.exists || path.isEmpty() || seen.contains(path))
                continue;
            seen.insert(path);
            paths.append(path);
        }
    }
    return paths;
}

void WatchedFolders::applyPathsLeftHeld(const QStringList& paths)
{
    // Only what still lies in a watched folder.
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    WatchedFolderPathChanges changes;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if ((watchedFolders.contains(path) || pathIsInsideAnyFolder(path, watchedFolders)) && info.exists())
            changes.append({path, true, info.isDir()});
    }
    applyWatchedFolderChanges(changes);
}

void WatchedFolders::applyHeldChanges()
{
    if (m_holdCount->holds.load() > 0 || m_host.didPrepareForTermination())
        return;
    const QList<WatchedFolderPathChanges> held = std::exchange(m_heldChanges, {});
    for (const WatchedFolderPathChanges& changes : held)
        applyChanges(changes);
}

QSet<QString> WatchedFolders::followMoves(const WatchedFolderPathChanges& changes, const QSet<QString>& watchedFolders)
{
    // Looked at again now, as a held batch comes late (after an
    // organization and its undo, say): the new path must still stand and
    // the old one be gone. A move into a hidden place or onto one of Vesk's
    // own working files is not followed: the file is gone for the scan.
    QList<QPair<QString, QString>> moves;
    for (const WatchedFolderPathChange& change : changes) {
        if (change.movedFrom.isEmpty() || !change.exists)
            continue;
        const QString to = VeskPaths::standardizedLocalPath(change.path);
        const QString from = VeskPaths::standardizedLocalPath(change.movedFrom);
        if (to.isEmpty() || from.isEmpty() || to == from || !QFileInfo::exists(to) || QFileInfo::exists(from))
            continue;
        if (!scanWalkReachesPath(to, watchedFolders) || isOwnWorkingFilePath(to))
            continue;
        moves.append({from, to});
    }
    if (moves.isEmpty())
        return {};
    return m_host.followMovedPaths(moves);
}

void WatchedFolders::applyChanges(const WatchedFolderPathChanges& changes)
{
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    // Whatever stood under a moved path follows it first, so that nothing
    // of it is marked missing at its old path or opened anew at its new one.
    const QSet<QString> followed = followMoves(changes, watchedFolders);

    QSet<QString> seen;
    QSet<QString> removedPaths;
    QSet<QString> removedFolders;
    QStringList toOpen;
    // What appeared is opened only where the folder's own scan would have
    // found it: not a user's hidden file or folder, nor the staged copy a
    // tag write renames over its file (its record would outlive the
    // rename), nor a file the scan passes over by its name (a cover
    // picture, a text): no one asked for it, so nothing is said about it. A
    // file that goes is looked for in the queue wherever it was. A file
    // whose record or queue entry followed it is no new file; a folder is
    // opened still, for what it holds that nothing followed (the open
    // passes over what is queued).
    for (const WatchedFolderPathChange& change : changes) {
        const QUrl url = VeskPaths::standardizedFileURL(QUrl::fromLocalFile(change.path));
        const QString path = VeskPaths::path(url);
        if (!url.isLocalFile() || path.isEmpty())
            continue;
        if (seen.contains(path))
            continue;
        seen.insert(path);
        if (change.exists) {
            if (!change.mayAffectDescendants && !change.movedFrom.isEmpty()
                && followed.contains(VeskPaths::standardizedLocalPath(change.movedFrom)))
                continue;
            if (scanWalkReachesPath(path, watchedFolders) && !isOwnWorkingFilePath(path)
                && (change.mayAffectDescendants || !ScanCandidates::passesOverByName(path)))
                toOpen.append(path);
        } else {
            removedPaths.insert(path);
            if (change.mayAffectDescendants)
                removedFolders.insert(path);
        }
    }

    bool marked = false;
    if (!removedPaths.isEmpty()) {
        const auto went = [&](const Track& track) {
            if (!track.isAvailable || isWebURL(track.url))
                return false;
            const QString path = VeskPaths::standardizedPath(track.url);
            return removedPaths.contains(path) || pathIsInsideAnyFolder(path, removedFolders);
        };
        const QList<Track> tracks = m_queue.tracks();
        for (qsizetype index = 0; index < tracks.size(); ++index) {
            if (went(tracks[index])) {
                Track missing = tracks[index];
                missing.isAvailable = false;
                m_queue.replaceTrack(index, missing);
                marked = true;
            }
        }
        for (PreviewQueueSnapshot* setAside : m_host.setAsideQueues()) {
            for (Track& track : setAside->tracks) {
                if (went(track))
                    track.isAvailable = false;
            }
        }
    }
    if (marked) {
        m_host.announceTracksChanged();
        m_host.tracksDidChange(false, true);
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave(false);
    }
    if (toOpen.isEmpty())
        return;
    // What appeared joins the queue as a file manager would list it, not in
    // the order the watcher happened to report it.
    SortOrders::sortFilePaths(toOpen);
    QList<QUrl> urls;
    urls.reserve(toOpen.size());
    for (const QString& path : std::as_const(toOpen))
        urls.append(QUrl::fromLocalFile(path));
    m_host.openURLs(urls, QueueIntake::OpenOrigin::watchedFolder);
}

} // namespace vesk

#include "moc_WatchedFolders.cpp"
