// Watched folders: the list of folders, adding to it, keeping the watcher
// on it, and what a batch of the watcher's changes does to the queue.

#include "state/intake/WatchedFolders.h"

#include "state/intake/OpenRequestURLs.h"
#include "state/intake/PathInsideFolders.h"
#include "state/intake/ScanCandidates.h"
#include "state/moves/ScanVisibility.h"
#include "state/queue/PlaybackQueue.h"
#include "state/queue/SortOrders.h"

#include "core/VeskOwnWorkingFiles.h"
#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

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
    m_watcher->setWatchedFolderShortfallHandler([self](const QStringList& folders) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, folders] {
            if (self && !self->m_host.didPrepareForTermination())
                self->noteShortfall(folders);
        }, Qt::QueuedConnection);
    });
    // The batch waits in the inbox, where the end of the program still
    // finds it, until the main thread takes it.
    m_watcher->startWatchingFolders(m_host.watchedFolderPaths(),
        [self, inbox = m_inbox, count = m_holdCount](const WatchedFolderPathChanges& reported) {
            WatchedFolderPathChanges changes = reported;
            takeOutHoldersOwn(*count, changes);
            if (changes.isEmpty() && changes.moves.isEmpty())
                return;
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
    if (batches.isEmpty())
        return;
    oweRereadsFor(batches);
    for (const WatchedFolderPathChanges& changes : std::as_const(batches))
        handleWatchedFolderChange(changes);
    checkRereadsOwedLater();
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

namespace {

// How long a mover's told rename waits for the watcher to report it before a
// later hold lets it go: far beyond the watcher's latency and a loaded
// machine's delays, far below the time between two runs a user starts.
constexpr qint64 kOwnRenameReportWaitMs = 60'000;

} // namespace

class WatchedFolders::Hold final : public VeskMoveHold {
public:
    Hold(std::shared_ptr<HoldCount> count, QPointer<WatchedFolders> self)
        : m_count(std::move(count))
        , m_self(std::move(self))
    {
        ++m_count->taken;
        if (m_count->holds++ == 0) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const std::lock_guard lock(m_count->ownMutex);
            m_count->ownRenames.removeIf([now](const QHash<QPair<QString, QString>, HoldCount::Told>::iterator it) {
                return now - it->lastToldMs > kOwnRenameReportWaitMs;
            });
        }
    }

    ~Hold() override
    {
        if (--m_count->holds > 0)
            return;
        // Posted after whatever the holder had done on the main thread
        // (the records following the moved files).
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self = m_self] {
            if (self)
                self->applyHeldChanges();
        }, Qt::QueuedConnection);
    }

    void renaming(const QString& from, const QString& to) override
    {
        QPair<QString, QString> rename{VeskPaths::standardizedLocalPath(from), VeskPaths::standardizedLocalPath(to)};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const std::lock_guard lock(m_count->ownMutex);
        HoldCount::Told& told = m_count->ownRenames[std::move(rename)];
        ++told.count;
        told.lastToldMs = now;
    }

private:
    std::shared_ptr<HoldCount> m_count;
    QPointer<WatchedFolders> m_self;
};

std::function<WatchedFolders::ChangeHold()> WatchedFolders::changeHolder()
{
    return [count = m_holdCount, self = QPointer<WatchedFolders>(this)]() -> ChangeHold {
        return std::make_shared<Hold>(count, self);
    };
}

QList<FileMoveStep> WatchedFolders::withoutHoldersOwn(QList<FileMoveStep> steps)
{
    const std::lock_guard lock(m_holdCount->ownMutex);
    if (m_holdCount->ownRenames.isEmpty())
        return steps;
    // Each told rename stands for one reported: a file moved away and back
    // and away again by movers is followed by them each time.
    const auto own = [&](const QPair<QString, QString>& pair) {
        const auto told = m_holdCount->ownRenames.find(pair);
        if (told == m_holdCount->ownRenames.end())
            return false;
        if (--told->count == 0)
            m_holdCount->ownRenames.erase(told);
        return true;
    };
    for (FileMoveStep& step : steps)
        step.pairs.removeIf(own);
    steps.removeIf([](const FileMoveStep& step) { return step.pairs.isEmpty(); });
    return steps;
}

void WatchedFolders::takeOutHoldersOwn(HoldCount& count, WatchedFolderPathChanges& changes)
{
    if (changes.moves.isEmpty())
        return;
    {
        const std::lock_guard lock(count.ownMutex);
        if (count.ownRenames.isEmpty())
            return;
    }
    // Spelled as the holders spell them, outside the lock: a mover telling
    // of its next rename does not wait for a batch's worth of paths.
    QList<QPair<QString, QString>> pairs;
    pairs.reserve(changes.moves.size());
    for (const WatchedFolderMove& move : std::as_const(changes.moves))
        pairs.append({VeskPaths::standardizedLocalPath(move.from), VeskPaths::standardizedLocalPath(move.to)});
    QList<bool> own(pairs.size(), false);
    {
        // Each told rename stands for one reported, as in withoutHoldersOwn.
        const std::lock_guard lock(count.ownMutex);
        for (qsizetype index = 0; index < pairs.size(); ++index) {
            const auto told = count.ownRenames.find(pairs[index]);
            if (told == count.ownRenames.end())
                continue;
            if (--told->count == 0)
                count.ownRenames.erase(told);
            own[index] = true;
        }
    }
    QSet<QString> ownEnds;
    QList<WatchedFolderMove> others;
    QSet<QString> otherEnds;
    for (qsizetype index = 0; index < pairs.size(); ++index) {
        if (own[index]) {
            ownEnds.insert(pairs[index].first);
            // A staged copy put in place is a new file there (an organized
            // copy, whose source keeps its record): it is opened as one.
            if (!VeskPaths::lastPathComponent(pairs[index].first).startsWith(QLatin1Char('.')))
                ownEnds.insert(pairs[index].second);
        } else {
            others.append(changes.moves[index]);
            otherEnds.insert(pairs[index].first);
            otherEnds.insert(pairs[index].second);
        }
    }
    if (ownEnds.isEmpty())
        return;
    changes.moves = others;
    // A path another rename starts or ends at is still told of; so is a
    // folder, which may hold what no one renamed.
    for (const QString& end : std::as_const(otherEnds))
        ownEnds.remove(end);
    changes.removeIf([&](const WatchedFolderPathChange& change) {
        return !change.mayAffectDescendants && ownEnds.contains(VeskPaths::standardizedLocalPath(change.path));
    });
    // With no rename left, where a path came from would be read as one.
    if (changes.moves.isEmpty())
        for (WatchedFolderPathChange& change : changes)
            change.movedFrom.clear();
}

void WatchedFolders::applyWatchedFolderChanges(const WatchedFolderPathChanges& reported)
{
    // The program's watcher took a holder's renames out on its own thread;
    // a batch handed here directly has them taken out now.
    WatchedFolderPathChanges changes = reported;
    takeOutHoldersOwn(*m_holdCount, changes);
    if (changes.isEmpty() && changes.moves.isEmpty())
        return;
    // A batch that comes after a hold went but before the held ones were
    // applied waits behind them. Its renames are written down at once: a
    // kill or a quit before the hold ends leaves them for the next start,
    // which follows them after what the holder did.
    const QList<FileMoveStep> steps = moveSteps(changes);
    if (m_holdCount->holds.load() > 0 || !m_heldChanges.isEmpty()) {
        if (!steps.isEmpty())
            m_host.noteHeldMoves(steps, m_host.watchedFolderPaths());
        m_heldChanges.append(HeldBatch{changes, !steps.isEmpty(), steps});
        return;
    }
    applyChanges(HeldBatch{changes, false, steps});
}

void WatchedFolders::reopenPaths(const QStringList& paths)
{
    WatchedFolderPathChanges again;
    for (const QString& path : paths) {
        if (!path.isEmpty())
            again.append({path, true, QFileInfo(path).isDir()});
    }
    applyWatchedFolderChanges(again);
}

QStringList WatchedFolders::heldAppearedPaths() const
{
    // What a run of held batches applied and has not opened yet came first.
    WatchedFolderPathChanges toOpen;
    if (m_heldRun)
        for (const QString& path : m_heldRun->toOpen)
            toOpen.append({path, true, false});
    // So did what is being put in order to be opened, and what waits for it.
    for (const QString& path : m_appearedAside)
        toOpen.append({path, true, false});
    for (const QStringList& waiting : m_appearedWaiting)
        for (const QString& path : waiting)
            toOpen.append({path, true, false});
    QList<WatchedFolderPathChanges> batches{toOpen};
    for (const HeldBatch& held : m_heldChanges)
        batches.append(held.changes);
    batches += m_unapplied;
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

void WatchedFolders::writeDownForNextStart(const QStringList& owedFolders)
{
    // Renames of batches that never reached the apply step: held like those
    // of a hold, so the next start follows them before it opens anything.
    QList<WatchedFolderPathChanges> unapplied = m_unapplied;
    {
        const std::lock_guard lock(m_inbox->mutex);
        unapplied += m_inbox->batches;
    }
    for (const WatchedFolderPathChanges& changes : std::as_const(unapplied)) {
        const QList<FileMoveStep> steps = withoutHoldersOwn(moveSteps(changes));
        if (!steps.isEmpty())
            m_host.noteHeldMoves(steps, m_host.watchedFolderPaths());
    }
    // A rename chain the end cut (a swap through a hidden name, its first
    // step followed, the rest held) is followed whole at the next start.
    m_host.joinHeldMovesToTheirChains();
    // An open now could not finish before the end, and its scan would race
    // the next start's recovery of the organization that held them.
    QStringList paths = m_tookWhatWasLeftHeld ? QStringList() : m_host.pathsLeftHeld();
    QSet<QString> listed(paths.cbegin(), paths.cend());
    for (const QString& path : owedFolders + heldAppearedPaths()) {
        if (paths.size() >= kMaxPathsLeftHeld)
            break;
        if (!path.isEmpty() && !listed.contains(path)) {
            listed.insert(path);
            paths.append(path);
        }
    }
    if (!paths.isEmpty())
        m_host.storePathsLeftHeld(paths);
    oweRereadsAtTheEnd(owedFolders);
}

void WatchedFolders::applyWhatWasLeftHeld()
{
    if (m_tookWhatWasLeftHeld)
        return;
    m_tookWhatWasLeftHeld = true;
    const QStringList paths = m_host.pathsLeftHeld();
    const QList<QList<FileMoveStep>> moves = m_host.movesLeftHeld();
    // Taken, whatever it held: what cannot be read is gone too.
    m_host.storePathsLeftHeld({});
    // Each held rename is followed as the batch it came in; then what
    // appeared, where it still stands in a watched folder.
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    QList<HeldBatch> batches;
    for (const QList<FileMoveStep>& steps : moves) {
        WatchedFolderPathChanges renamed;
        for (const FileMoveStep& step : steps)
            for (const auto& [from, to] : step.pairs)
                renamed.moves.append(WatchedFolderMove{from, to});
        // Followed in the steps written down, which name the held entry: a
        // step of several renames (where files out of sight went) is one.
        batches.append(HeldBatch{renamed, true, steps});
    }
    // Then the renames its end cut off unseen, once those it saw are
    // followed, and the records of files gone that only the watcher noted,
    // before anything is opened.
    batches.append(HeldBatch{{}, false, {}, true});
    // The watched folders that owed a re-read are read as wholes.
    const QStringList rereadList = rereadsOwedAtStart(watchedFolders);
    const QSet<QString> rereads(rereadList.cbegin(), rereadList.cend());
    WatchedFolderPathChanges appeared;
    for (const QString& folder : rereadList)
        appeared.append({folder, true, true});
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (rereads.contains(path) || pathIsInsideAnyFolder(path, rereads))
            continue;
        if ((watchedFolders.contains(path) || pathIsInsideAnyFolder(path, watchedFolders)) && info.exists())
            appeared.append({path, true, info.isDir()});
    }
    if (!appeared.isEmpty())
        batches.append(HeldBatch{appeared, false, {}});
    checkRereadsOwedLater();
    // What the last run saw comes before what this one saw during a hold.
    const bool waits = m_holdCount->holds.load() > 0 || !m_heldChanges.isEmpty() || m_heldRun;
    m_heldChanges = batches + m_heldChanges;
    if (!waits)
        applyHeldSlice(false);
}

void WatchedFolders::applyHeldChanges()
{
    if (m_holdCount->holds.load() > 0 || m_host.didPrepareForTermination())
        return;
    applyHeldSlice(false);
}

void WatchedFolders::applyHeldSlice(bool continuing)
{
    if (continuing)
        m_heldSliceScheduled = false;
    // A hold taken meanwhile has the rest wait for its end; at the end of
    // the program they are written down for the next start.
    if (m_holdCount->holds.load() > 0 || (continuing && m_host.didPrepareForTermination()))
        return;
    if (m_heldChanges.isEmpty() && !m_heldRun)
        return;
    if (!m_heldRun)
        m_heldRun.emplace();
    QElapsedTimer slice;
    slice.start();
    while (!m_heldChanges.isEmpty()) {
        const HeldBatch batch = m_heldChanges.takeFirst();
        applyChanges(batch, &*m_heldRun);
        if (!m_heldChanges.isEmpty() && slice.elapsed() >= kHeldSliceMilliseconds) {
            if (!m_heldSliceScheduled) {
                m_heldSliceScheduled = true;
                QTimer::singleShot(0, this, [this] { applyHeldSlice(true); });
            }
            return;
        }
    }
    QStringList toOpen = std::move(m_heldRun->toOpen);
    m_heldRun.reset();
    openAppeared(std::move(toOpen));
    checkRereadsOwedLater();
}

QList<FileMoveStep> WatchedFolders::moveSteps(const WatchedFolderPathChanges& changes)
{
    QList<FileMoveStep> steps;
    if (!changes.moves.isEmpty()) {
        for (const WatchedFolderMove& move : changes.moves) {
            const QString from = VeskPaths::standardizedLocalPath(move.from);
            const QString to = VeskPaths::standardizedLocalPath(move.to);
            if (!from.isEmpty() && !to.isEmpty() && from != to)
                steps.append(FileMoveStep{{{from, to}}});
        }
        return steps;
    }
    // A batch that lists where each path came from and not the renames
    // themselves: one step, each path from its origin.
    FileMoveStep step;
    for (const WatchedFolderPathChange& change : changes) {
        if (change.movedFrom.isEmpty() || !change.exists)
            continue;
        const QString to = VeskPaths::standardizedLocalPath(change.path);
        const QString from = VeskPaths::standardizedLocalPath(change.movedFrom);
        if (!to.isEmpty() && !from.isEmpty() && to != from)
            step.pairs.append({from, to});
    }
    if (!step.pairs.isEmpty())
        steps.append(step);
    return steps;
}

void WatchedFolders::applyChanges(const HeldBatch& batch, BatchRun* run)
{
    if (batch.movesUnseenAtTheEnd) {
        if (const QList<FileMoveStep> steps = m_host.movesUnseenAtTheEnd(); !steps.isEmpty())
            (void)m_host.followMoves(steps, m_host.watchedFolderPaths(), false);
        m_host.forgetVanishedFilesOnlyAWatcherNoted();
        return;
    }
    const WatchedFolderPathChanges& changes = batch.changes;
    const QStringList watched = m_host.watchedFolderPaths();
    const QSet<QString> watchedFolders(watched.cbegin(), watched.cend());
    // Whatever stood under a moved path follows it first, so that nothing
    // of it is marked missing at its old path or opened anew at its new one.
    // A holder's own renames were followed by the holder; their ends are
    // still no file gone or come.
    QSet<QString> followed;
    QSet<QString> renamedFrom;
    QSet<QString> renamedTo;
    if (!batch.steps.isEmpty())
        followed = m_host.followMoves(batch.steps, watched, batch.movesNoted);
    if (const QList<FileMoveStep> steps = moveSteps(changes); !steps.isEmpty()) {
        for (const FileMoveStep& step : steps) {
            for (const auto& [from, to] : step.pairs) {
                renamedFrom.insert(from);
                renamedTo.insert(to);
            }
        }
    }
    const auto renamed = [](const QString& path, const QSet<QString>& ends) {
        return ends.contains(path) || pathIsInsideAnyFolder(path, ends);
    };
    QSet<QString> appeared;
    QSet<QString> gone;

    QSet<QString> seen;
    QSet<QString> removedPaths;
    QSet<QString> removedFolders;
    QStringList toOpen;
    QStringList written;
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
        // What a file URL made of it would standardize to, without making
        // one: a held batch can tell of a quarter of a million paths.
        const QString path = VeskPaths::standardizedLocalPath(change.path);
        if (path.isEmpty())
            continue;
        if (seen.contains(path))
            continue;
        seen.insert(path);
        if (change.exists && !renamed(path, renamedTo))
            appeared.insert(path);
        else if (!change.exists && !renamed(path, renamedFrom))
            gone.insert(path);
        if (change.exists) {
            if (!change.mayAffectDescendants)
                written.append(path);
            if (!change.mayAffectDescendants && followed.contains(LibraryNormalization::canonicalID(path)))
                continue;
            if (opensWhenAppearing(path, change.mayAffectDescendants, watchedFolders))
                toOpen.append(path);
        } else {
            removedPaths.insert(path);
            if (change.mayAffectDescendants)
                removedFolders.insert(path);
        }
    }

    if (!appeared.isEmpty() || !gone.isEmpty())
        m_host.forgetFilesOutOfSight(appeared, gone);
    if (!written.isEmpty())
        m_host.filesWrittenAt(written);

    bool marked = false;
    if (!removedPaths.isEmpty()) {
        const auto went = [&](const Track& track) {
            if (!track.isAvailable || isWebURL(track.url))
                return false;
            const QString path = VeskPaths::standardizedPath(track.url);
            return removedPaths.contains(path) || pathIsInsideAnyFolder(path, removedFolders);
        };
        const QList<Track> tracks = m_queue.tracks();
        std::vector<bool> hit;
        if (run) {
            // The queue as it was at the batch before, unless it changed
            // since (every change to the queue leaves it a list of its own).
            if (run->queued.constData() != tracks.constData() || run->queued.size() != tracks.size()) {
                run->queued = tracks;
                run->queuedPaths.clear();
                run->queuedPaths.reserve(size_t(tracks.size()));
                for (qsizetype index = 0; index < tracks.size(); ++index) {
                    if (!isWebURL(tracks[index].url))
                        run->queuedPaths.emplace_back(VeskPaths::standardizedPath(tracks[index].url), index);
                }
                std::sort(run->queuedPaths.begin(), run->queuedPaths.end());
            }
            hit.assign(size_t(tracks.size()), false);
            const auto& sorted = run->queuedPaths;
            const auto from = [&](const QString& start) {
                return std::lower_bound(sorted.cbegin(), sorted.cend(), start,
                    [](const std::pair<QString, qsizetype>& entry, const QString& key) { return entry.first < key; });
            };
            for (const QString& path : std::as_const(removedPaths)) {
                for (auto at = from(path); at != sorted.cend() && at->first == path; ++at)
                    hit[size_t(at->second)] = true;
            }
            for (const QString& folder : std::as_const(removedFolders)) {
                const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
                for (auto at = from(inside); at != sorted.cend() && at->first.startsWith(inside); ++at)
                    hit[size_t(at->second)] = true;
            }
        }
        for (qsizetype index = 0; index < tracks.size(); ++index) {
            if (run ? hit[size_t(index)] && tracks[index].isAvailable : went(tracks[index])) {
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
    if (run)
        run->toOpen.append(toOpen);
    else
        openAppeared(std::move(toOpen));
}

QStringList WatchedFolders::orderAppeared(QStringList paths)
{
    // What appeared joins the queue as a file manager would list it, not in
    // the order the watcher happened to report it. A path two batches of a
    // run told of is opened once, and a path inside another that appeared
    // is left to that one's scan, which reads it whole: a mover that made
    // thousands of folders has its top ones read, not each on its own.
    // Sorted with '/' before every other character, whatever is inside a
    // path comes right after it.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        order.emplace_back(QString(paths.at(i)).replace(QLatin1Char('/'), QChar(1)), i);
    std::sort(order.begin(), order.end());
    QStringList outermost;
    outermost.reserve(paths.size());
    for (const auto& [key, index] : order) {
        const QString& path = paths.at(index);
        if (!outermost.isEmpty()) {
            const QString& outer = outermost.last();
            if (path == outer
                || (path.startsWith(outer)
                    && (outer.endsWith(QLatin1Char('/')) || path.at(outer.size()) == QLatin1Char('/'))))
                continue;
        }
        outermost.append(path);
    }
    SortOrders::sortFilePaths(outermost);
    return outermost;
}

void WatchedFolders::openAppeared(QStringList paths)
{
    if (paths.isEmpty())
        return;
    // Opened in the order they appeared in: behind a list still being put
    // in order aside, a list waits.
    if (!m_appearedAside.isEmpty()) {
        m_appearedWaiting.append(std::move(paths));
        return;
    }
    if (paths.size() < kAppearedOrderedAsideFrom) {
        openOrdered(orderAppeared(std::move(paths)));
        return;
    }
    // The end of a long hold hands over the tens of thousands of folders a
    // mover made: they are put in order on the pool, and only opened here.
    m_appearedAside = paths;
    QPointer<WatchedFolders> self(this);
    QThreadPool::globalInstance()->start([self, paths = std::move(paths)]() mutable {
        QStringList ordered = orderAppeared(std::move(paths));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ordered = std::move(ordered)]() mutable {
            if (!self)
                return;
            self->m_appearedAside.clear();
            // At the end they were written down for the next start instead.
            if (self->m_host.didPrepareForTermination())
                return;
            self->openOrdered(std::move(ordered));
            while (!self->m_appearedWaiting.isEmpty() && self->m_appearedAside.isEmpty())
                self->openAppeared(self->m_appearedWaiting.takeFirst());
            self->checkRereadsOwedLater();
        }, Qt::QueuedConnection);
    });
}

void WatchedFolders::openOrdered(const QStringList& paths)
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    m_host.openURLs(urls, QueueIntake::OpenOrigin::watchedFolder);
}

} // namespace vesk

#include "moc_WatchedFolders.cpp"
