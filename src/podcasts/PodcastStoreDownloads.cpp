// Episode downloads, their status line, and the removal of downloaded files
// and folders once the downloads that may still write them have ended.

#include "PodcastStore.h"

#include "PodcastDownloadService.h"
#include "PodcastStoreFile.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskNetworkError.h>
#include <core/VeskTaskContext.h>
#include <core/VeskUuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

namespace vesk {

namespace {

// Runs episode downloads from start to end and removes the files they leave behind. A download is
// entered by key in the task map and by token in the set of running ones; its end is queued to the
// main thread, gathered into a batch, then recorded in the list or dropped with its file. Deleting
// and unsubscribing request a stop and leave stored files to a clean-up, which starts only after
// the tokens it waits for have ended. The status line is worked out from the set of downloading
// keys, so the keys must change before it is updated.
const QString kDownloadingPrefix = QStringLiteral("Downloading ");

// The pointer leads into the caller's list, so it is good only until that list next changes. Null
// means that the subscription or the episode was not found.
PodcastEpisode* findEpisode(QList<PodcastSubscription>& subscriptions, const QUuid& subscriptionID,
    const QString& episodeID)
{
    for (PodcastSubscription& subscription : subscriptions) {
        if (subscription.id != subscriptionID)
            continue;
        for (PodcastEpisode& episode : subscription.episodes) {
            if (episode.id == episodeID)
                return &episode;
        }
        return nullptr;
    }
    return nullptr;
}

// Removes a file, or a folder with everything in it; a link is removed as a
// link and never followed. Errors are ignored.
void removeFileOrFolder(const QString& path)
{
    // lstat describes a link itself, not its target, so a link to a folder fails the directory
    // test below and only the link goes, not the folder's content. A path that does not exist ends
    // here.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode))
        QDir(path).removeRecursively();
    else
        (void)VeskAtomicPersistence::removeItemIfPresent(path);
}

} // namespace

// Made on first use. endDownloadsForShutdown tests the member instead of calling this, so that
// ending a store that never downloaded does not make a service.
PodcastDownloadService& PodcastStore::downloadService()
{
    if (!m_downloadService)
        m_downloadService = std::make_unique<PodcastDownloadService>(m_downloadsDirectoryPath);
    return *m_downloadService;
}

// Other methods rely on this shape: removeSubscriptions finds a subscription's tasks by the part
// up to the colon, and releaseStatusLine splits the key at the first colon.
QString PodcastStore::downloadKey(const QUuid& subscriptionID, const QString& episodeID)
{
    return uuidString(subscriptionID) + QLatin1Char(':') + episodeID;
}

// The pointer leads into m_subscriptions and must not be kept past a change of the list, such as a
// merged feed, which sorts it again.
PodcastSubscription* PodcastStore::findSubscription(const QUuid& subscriptionID)
{
    for (PodcastSubscription& subscription : m_subscriptions) {
        if (subscription.id == subscriptionID)
            return &subscription;
    }
    return nullptr;
}

void PodcastStore::downloadEpisode(const QUuid& subscriptionID, const QString& episodeID)
{
    downloadEpisodes(subscriptionID, {episodeID});
}

void PodcastStore::downloadEpisodes(const QUuid& subscriptionID, const QSet<QString>& episodeIDs)
{
    if (m_didShutdown || episodeIDs.isEmpty())
        return;
    const PodcastSubscription* subscription = nullptr;
    for (const PodcastSubscription& s : std::as_const(m_subscriptions)) {
        if (s.id == subscriptionID)
            subscription = &s;
    }
    if (!subscription)
        return;
    // The episode's address comes from its feed, downloaded earlier; the
    // feed's host as its address names it tells whether that address may
    // lead to the local network.
    const VeskNetworkOrigin origin = VeskNetworkOrigin::namedByDocumentAt(subscription->feedURL);
    std::optional<QString> lastTitle;
    // The references stay good through the loop because startDownload does not touch the list, and
    // the end of a download comes back through the event queue, not inside this call.
    for (const PodcastEpisode& episode : subscription->episodes) {
        if (!episodeIDs.contains(episode.id) || episode.isDownloaded()
            || m_downloadTasks.contains(downloadKey(subscriptionID, episode.id)))
            continue;
        startDownload(episode, subscriptionID, origin);
        // The title shows only if this is the sole running download; with two or more the status
        // line gives a count.
        lastTitle = episode.title;
    }
    if (!lastTitle)
        return;
    Q_EMIT downloadingEpisodeKeysChanged();
    updateDownloadStatus(lastTitle, std::nullopt);
}

// Enters the download under its key and its token before the service is asked to run it. The key
// keeps the same episode from being started twice. The token outlives the task when
// removeSubscriptions erases it, so a clean-up can still wait for the download to end.
void PodcastStore::startDownload(
    const PodcastEpisode& episode, const QUuid& subscriptionID, const VeskNetworkOrigin& origin)
{
    const QString key = downloadKey(subscriptionID, episode.id);
    const DownloadTask task{std::make_shared<std::stop_source>(), QUuid::createUuid()};
    m_downloadTasks.insert(key, task);
    m_runningDownloads.insert(task.token);
    m_downloadingEpisodeKeys.insert(key);

    const std::shared_ptr<std::stop_source> stop = task.stop;
    const QUuid token = task.token;
    const QString episodeID = episode.id;
    // The store outlives every completion: its destructor waits for the
    // service to end them all and takes the ends still queued.
    downloadService().downloadEpisode(episode, subscriptionID, stop->get_token(),
        [this, key, token, subscriptionID, episodeID, stop](VeskResult<QString> result) {
            auto shared = std::make_shared<VeskResult<QString>>(std::move(result));
            QMetaObject::invokeMethod(&m_downloadEnds,
                [this, key, token, subscriptionID, episodeID, stop, shared] {
                    queueEndedDownload({key, token, subscriptionID, episodeID, stop, std::move(*shared)});
                },
                Qt::QueuedConnection);
        },
        origin);
}

void PodcastStore::queueEndedDownload(EndedDownload ended)
{
    m_endedDownloads.push_back(std::move(ended));
    // A waiting timer already covers this end; starting it again would push the batch back with
    // each further end.
    if (m_endedDownloadsTimer.isActive())
        return;
    // The first end after a quiet spell is taken on the next turn of the
    // loop, with whatever ended alongside it; a later one waits for the
    // batch time to pass.
    const qint64 since = m_sinceEndedDownloads.isValid() ? m_sinceEndedDownloads.elapsed() : kDownloadBatchMilliseconds;
    // With the last batch 30 ms ago the timer waits 70 ms; with 250 ms the difference is -150 and
    // is raised to 0.
    m_endedDownloadsTimer.start(int(std::max<qint64>(0, kDownloadBatchMilliseconds - since)));
}

void PodcastStore::finishEndedDownloads()
{
    // The shutdown calls this directly, when the timer may still be waiting for the same ends.
    m_endedDownloadsTimer.stop();
    m_sinceEndedDownloads.start();
    // Taken out before the loop, so that an end queued while this batch is handled goes to the
    // next one and does not alter the vector being walked.
    const std::vector<EndedDownload> ended = std::exchange(m_endedDownloads, {});
    bool listChanged = false;
    bool keysChanged = false;
    for (const EndedDownload& download : ended)
        finishDownload(download, listChanged, keysChanged);
    if (listChanged) {
        Q_EMIT subscriptionsChanged();
        schedulePersistence();
    }
    if (keysChanged)
        Q_EMIT downloadingEpisodeKeysChanged();
}

// Must run while m_didShutdown is still false: once it is set, finishDownload looks up no episode
// and removes a finished file instead of recording it.
void PodcastStore::endDownloadsForShutdown()
{
    m_endingDownloadsForShutdown = true;
    for (const DownloadTask& task : std::as_const(m_downloadTasks)) {
        // A download the user had already cancelled is left out of m_stoppedAtShutdown, so its
        // file is still removed and not recorded.
        if (!task.stop->stop_requested()) {
            m_stoppedAtShutdown.insert(task.token);
            task.stop->request_stop();
        }
    }
    if (m_downloadService) {
        m_downloadService->endAll();
        // The ends the worker handed over wait in this thread's queue.
        QCoreApplication::sendPostedEvents(&m_downloadEnds, QEvent::MetaCall);
    }
    // Called directly, because the batch timer needs an event loop turn that does not come within
    // this call.
    if (!m_endedDownloads.empty())
        finishEndedDownloads();
    m_endingDownloadsForShutdown = false;
}

// Only adds to the two flags, so that the caller can announce once for the batch. The list is
// changed only for a finished file whose download was not cancelled and whose episode still
// exists.
void PodcastStore::finishDownload(const EndedDownload& ended, bool& listChanged, bool& keysChanged)
{
    // A stop can be requested after the file is already in place, so a successful result may still
    // count as cancelled.
    const bool cancelled = ended.stop->stop_requested() && !m_stoppedAtShutdown.contains(ended.token);
    if (!ended.result) {
        const VeskError& error = ended.result.error();
        // A cancellation is no failure to show, whether it is known from the stop request or from
        // the error of the store or the network layer.
        const bool silent = cancelled || error.isCancelled()
            || VeskNetworkError::is(error, VeskNetworkErrorCode::cancelled);
        keysChanged |= endDownload(ended.key, ended.token,
            silent ? std::nullopt : std::optional<QString>(QStringLiteral("Download failed: ") + error.message));
        return;
    }
    const QString path = *ended.result;
    PodcastEpisode* episode =
        m_didShutdown ? nullptr : findEpisode(m_subscriptions, ended.subscriptionID, ended.episodeID);
    if (cancelled || !episode) {
        // Cancelled meanwhile, or its episode is gone: the file goes before
        // the download counts as ended; at once when the process ends.
        if (m_endingDownloadsForShutdown) {
            (void)VeskAtomicPersistence::removeItemIfPresent(path);
            keysChanged |= endDownload(ended.key, ended.token, std::nullopt);
            return;
        }
        // The job may outlive the store, hence the guarded pointer. Until the job reports back,
        // the key stays in the task map, so downloadEpisodes does not start the episode again
        // while its old file is being removed. The batch is over by then, so the keys are
        // announced here.
        QPointer<PodcastStore> self(this);
        QThreadPool::globalInstance()->start([self, path, key = ended.key, token = ended.token] {
            (void)VeskAtomicPersistence::removeItemIfPresent(path);
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [self, key, token] {
                    if (self && self->endDownload(key, token, std::nullopt))
                        Q_EMIT self->downloadingEpisodeKeysChanged();
                },
                Qt::QueuedConnection);
        });
        return;
    }
    episode->downloadedPath = path;
    listChanged = true;
    keysChanged |= endDownload(ended.key, ended.token, std::nullopt);
}

// Each path of finishDownload leads here, at once or after the file is removed. After the shutdown
// the keys and the status line are left alone, but waiting clean-ups are still released.
bool PodcastStore::endDownload(const QString& key, const QUuid& token, const std::optional<QString>& message)
{
    m_runningDownloads.remove(token);
    bool keysChanged = false;
    if (!m_didShutdown) {
        const auto task = m_downloadTasks.constFind(key);
        // The token tells this download from another one under the same key. If
        // removeSubscriptions has already erased the task, nothing matches and no key change is
        // reported.
        if (task != m_downloadTasks.constEnd() && task->token == token) {
            m_downloadTasks.remove(key);
            m_downloadingEpisodeKeys.remove(key);
            keysChanged = true;
        }
        updateDownloadStatus(std::nullopt, message);
    }
    // Clean-ups that waited for this download may go now.
    QList<QUuid> ready;
    for (auto it = m_cleanups.begin(); it != m_cleanups.end(); ++it) {
        // A clean-up waiting for A and B keeps B when A ends and becomes ready when B ends. One
        // that never waited for this token fails the first test and is not started by it.
        if (it->awaitedDownloads.remove(token) && it->awaitedDownloads.isEmpty() && !it->started)
            ready.append(it.key());
    }
    for (const QUuid& id : ready)
        startCleanup(id);
    return keysChanged;
}

// A message goes first, even while other downloads run. Without one, three keys give "Downloading
// 3 episodes…". With no key left only a text with the downloading prefix is emptied, so a failure
// message or a refresh's progress stays.
void PodcastStore::updateDownloadStatus(const std::optional<QString>& title, const std::optional<QString>& message)
{
    if (message)
        return setStatusText(*message);
    const qsizetype count = m_downloadingEpisodeKeys.size();
    if (count == 1)
        setStatusText(kDownloadingPrefix + (title ? *title : QStringLiteral("1 episode")) + QChar(0x2026));
    else if (count > 1)
        setStatusText(kDownloadingPrefix + QString::number(count) + QStringLiteral(" episodes") + QChar(0x2026));
    else if (m_statusText.startsWith(kDownloadingPrefix))
        setStatusText(QString());
}

void PodcastStore::releaseStatusLine()
{
    if (m_downloadingEpisodeKeys.isEmpty())
        return setStatusText(QString());
    // One download is named by its episode's title, as when it started alone.
    std::optional<QString> title;
    if (m_downloadingEpisodeKeys.size() == 1) {
        const QString& key = *m_downloadingEpisodeKeys.cbegin();
        // The UUID holds no colon but an episode id may: a key ending in ":tag:5" gives the id
        // "tag:5".
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        const PodcastEpisode* episode
            = findEpisode(m_subscriptions, QUuid::fromString(key.left(colon)), key.mid(colon + 1));
        if (episode)
            title = episode->title;
    }
    updateDownloadStatus(title, std::nullopt);
}

// Only asks for the stop. The task and its key stay until the end comes back, so until then the
// episode still counts as downloading and cannot be started again.
void PodcastStore::cancelDownload(const QUuid& subscriptionID, const QString& episodeID)
{
    const auto task = m_downloadTasks.constFind(downloadKey(subscriptionID, episodeID));
    if (task != m_downloadTasks.constEnd())
        task->stop->request_stop();
}

void PodcastStore::deleteDownload(const QUuid& subscriptionID, const QString& episodeID)
{
    deleteDownloads(subscriptionID, {episodeID});
}

// Stops running downloads first, then clears the stored paths. A download stopped here that still
// finishes its file has it removed by finishDownload, so without a stored path there is nothing to
// announce or clean up.
void PodcastStore::deleteDownloads(const QUuid& subscriptionID, const QSet<QString>& episodeIDs)
{
    QList<QUuid> cancelled;
    for (const QString& episodeID : episodeIDs) {
        const auto task = m_downloadTasks.constFind(downloadKey(subscriptionID, episodeID));
        if (task != m_downloadTasks.constEnd()) {
            task->stop->request_stop();
            cancelled.append(task->token);
        }
    }
    PodcastSubscription* subscription = findSubscription(subscriptionID);
    if (!subscription)
        return;
    // A file outside the downloads folder is the user's: it is only forgotten.
    const QString folder = VeskAtomicPersistence::standardizedPath(m_downloadsDirectoryPath) + QLatin1Char('/');
    QStringList removed;
    bool changed = false;
    for (PodcastEpisode& episode : subscription->episodes) {
        if (!episode.downloadedPath || !episodeIDs.contains(episode.id))
            continue;
        // Takes the path and clears it in one step; from here on only the clean-up knows the file.
        const QString path = VeskAtomicPersistence::standardizedPath(*std::exchange(episode.downloadedPath, std::nullopt));
        changed = true;
        if (path.startsWith(folder))
            removed.append(path);
    }
    if (!changed)
        return;
    Q_EMIT subscriptionsChanged();
    schedulePersistence();
    scheduleCleanup(removed, cancelled);
}

// Unlike deleteDownloads, it erases the tasks at once, so their keys vanish before the workers
// end. Their tokens stay in m_runningDownloads, and the folders are removed only when those have
// ended; otherwise a worker could still write into a folder being removed.
void PodcastStore::removeSubscriptions(const QSet<QUuid>& subscriptionIDs)
{
    if (subscriptionIDs.isEmpty())
        return;
    const qsizetype before = m_subscriptions.size();
    QList<QUuid> cancelled;
    bool keysChanged = false;
    for (const QUuid& id : subscriptionIDs) {
        const QString prefix = uuidString(id) + QLatin1Char(':');
        for (auto it = m_downloadTasks.begin(); it != m_downloadTasks.end();) {
            if (!it.key().startsWith(prefix)) {
                ++it;
                continue;
            }
            it->stop->request_stop();
            cancelled.append(it->token);
            m_downloadingEpisodeKeys.remove(it.key());
            keysChanged = true;
            // Erasing gives the next position, so the iterator is stepped forward only for the
            // tasks that are kept.
            it = m_downloadTasks.erase(it);
        }
    }
    if (keysChanged)
        Q_EMIT downloadingEpisodeKeysChanged();
    if (m_downloadTasks.isEmpty() && m_statusText.startsWith(kDownloadingPrefix))
        setStatusText(QString());
    m_subscriptions.removeIf([&](const PodcastSubscription& s) { return subscriptionIDs.contains(s.id); });
    if (m_subscriptions.size() == before)
        return;
    Q_EMIT subscriptionsChanged();
    schedulePersistence();
    scheduleCleanup(PodcastStoreFile::downloadFolderPaths(m_downloadsDirectoryPath, subscriptionIDs.values()),
        cancelled);
}

void PodcastStore::updateEpisode(const QUuid& subscriptionID, const QString& episodeID, bool isPlayed)
{
    setEpisodesPlayed(subscriptionID, {episodeID}, isPlayed);
}

// An episode that already has the flag counts as found, so the call is announced and saved then
// too.
void PodcastStore::setEpisodesPlayed(const QUuid& subscriptionID, const QSet<QString>& episodeIDs, bool isPlayed)
{
    if (episodeIDs.isEmpty())
        return;
    PodcastSubscription* subscription = findSubscription(subscriptionID);
    if (!subscription)
        return;
    bool found = false;
    for (PodcastEpisode& episode : subscription->episodes) {
        if (episodeIDs.contains(episode.id)) {
            episode.isPlayed = isPlayed;
            found = true;
        }
    }
    if (!found)
        return;
    Q_EMIT subscriptionsChanged();
    schedulePersistence();
}

void PodcastStore::scheduleCleanup(const QStringList& paths, const QList<QUuid>& awaitedDownloads)
{
    if (paths.isEmpty() || m_didShutdown)
        return;
    Cleanup cleanup;
    cleanup.paths = paths;
    cleanup.stop = std::make_shared<std::stop_source>();
    for (const QUuid& token : awaitedDownloads) {
        // A token that has already ended will not come to endDownload again; waiting for it would
        // keep the clean-up from ever starting.
        if (m_runningDownloads.contains(token))
            cleanup.awaitedDownloads.insert(token);
    }
    const QUuid id = QUuid::createUuid();
    // Read before the move below, which may leave the local set empty whatever it held.
    const bool ready = cleanup.awaitedDownloads.isEmpty();
    m_cleanups.insert(id, std::move(cleanup));
    if (ready)
        startCleanup(id);
}

// Removes the paths on a pool thread. The entry stays in m_cleanups until the job reports back to
// the main thread, which keeps hasPendingCleanups true while files are still going.
void PodcastStore::startCleanup(const QUuid& id)
{
    const auto found = m_cleanups.find(id);
    if (found == m_cleanups.end())
        return;
    found->started = true;
    QPointer<PodcastStore> self(this);
    const QStringList paths = found->paths;
    const std::shared_ptr<std::stop_source> stop = found->stop;
    QThreadPool::globalInstance()->start([self, id, paths, stop] {
        for (const QString& path : paths) {
            // A stop takes effect between two paths; a folder whose removal has begun is not
            // interrupted by it.
            if (stop->stop_requested())
                break;
            removeFileOrFolder(path);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, id] {
                if (self)
                    self->m_cleanups.remove(id);
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesk
