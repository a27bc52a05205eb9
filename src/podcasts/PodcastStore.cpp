#include "PodcastStore.h"

#include "PodcastDefaultFeeds.h"
#include "PodcastDownloadService.h"
#include "PodcastFeedService.h"
#include "PodcastLeftoverSweep.h"
#include "PodcastListOrder.h"
#include "PodcastStoreFile.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>
#include <platform/VeskPreferences.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

PodcastStore::PodcastStore(const QString& dataDirectory, VeskPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_storageFilePath(PodcastStoreFile::storageFilePath(dataDirectory))
    , m_downloadsDirectoryPath(PodcastStoreFile::downloadsDirectoryPath(dataDirectory))
    , m_preferences(preferences)
{
    m_persistenceTimer.setSingleShot(true);
    connect(&m_persistenceTimer, &QTimer::timeout, this, &PodcastStore::saveAfterDelay);
    m_endedDownloadsTimer.setSingleShot(true);
    connect(&m_endedDownloadsTimer, &QTimer::timeout, this, &PodcastStore::finishEndedDownloads);

    PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(m_storageFilePath, m_downloadsDirectoryPath);
    m_subscriptions = std::move(loaded.subscriptions);
    m_statusText = loaded.statusText;
    applyDefaultSeedsIfNeeded();
    // Files whose downloads ended after the last save of a run that did not
    // end well are recorded now, and saved.
    if (loaded.adoptedDownloads > 0)
        schedulePersistence();

    // What downloads interrupted by a crash left behind goes, off the main
    // thread.
    const VeskResult<QString> temporary = VeskAppFolders::privateTemporaryDirectory();
    QThreadPool::globalInstance()->start(
        [temporary = temporary ? *temporary : QString(), downloads = m_downloadsDirectoryPath] {
            PodcastLeftoverSweep::sweep(temporary, downloads);
        });
}

PodcastStore::~PodcastStore()
{
    m_shutdownStop.request_stop();
    if (m_feedService)
        m_feedService->invalidate();
    // Without a shutdown, nobody records the files of downloads that end
    // now or waited for their batch.
    for (const DownloadTask& task : std::as_const(m_downloadTasks))
        task.stop->request_stop();
    if (m_downloadService) {
        m_downloadService->endAll();
        QCoreApplication::sendPostedEvents(&m_downloadEnds, QEvent::MetaCall);
    }
    for (const EndedDownload& ended : m_endedDownloads) {
        if (ended.result)
            (void)VeskAtomicPersistence::removeItemIfPresent(*ended.result);
    }
}

PodcastStore::Writer& PodcastStore::writer()
{
    if (!m_writer) {
        const QString path = m_storageFilePath;
        m_writer = std::make_unique<Writer>(
            [path](const PodcastStorePayload& payload) { return PodcastStoreFile::writePayload(payload, path); });
        // A save that cannot be made is said on the status line rather than
        // failing unseen until the next start.
        QPointer<PodcastStore> store(this);
        m_writer->setFailureObserver([store](const VeskError& error) {
            QMetaObject::invokeMethod(
                store.data(),
                [store, message = error.message] {
                    if (store)
                        store->setStatusText(message);
                },
                Qt::QueuedConnection);
        });
    }
    return *m_writer;
}

void PodcastStore::setSubscriptions(QList<PodcastSubscription> subscriptions)
{
    m_subscriptions = std::move(subscriptions);
    Q_EMIT subscriptionsChanged();
}

void PodcastStore::schedulePersistence()
{
    if (m_didShutdown)
        return;
    m_changedSinceLoad = true;
    m_persistenceTimer.stop();
    m_persistenceGeneration = QUuid::createUuid();
    m_timerGeneration = m_persistenceGeneration;
    // Each change puts the save off again, up to the longest wait.
    m_persistenceTimer.start(int(m_saveDelay.delayAfterChange(m_clock())));
}

void PodcastStore::saveAfterDelay()
{
    // A flush or a newer change replaced the generation: this wait is stale.
    if (m_didShutdown || m_timerGeneration != m_persistenceGeneration)
        return;
    m_saveDelay.saved();
    writer().enqueue(PodcastStorePayload::make(m_subscriptions), m_timerGeneration);
}

void PodcastStore::flushPersistence()
{
    const QUuid token = m_persistenceGeneration;
    m_persistenceTimer.stop();
    m_persistenceGeneration = QUuid::createUuid();
    m_saveDelay.saved();
    // Nothing changed since the load: the file holds this list already, or
    // holds an unreadable list that must not be replaced by an empty one.
    if (!m_changedSinceLoad)
        return;
    writer().writeSynchronously(PodcastStorePayload::make(m_subscriptions), token);
}

void PodcastStore::shutdown()
{
    if (m_didShutdown)
        return;
    endDownloadsForShutdown();
    m_didShutdown = true;
    flushPersistence();
    m_shutdownStop.request_stop();
    if (m_refreshStop.stop_possible())
        m_refreshStop.request_stop();
    if (m_feedService)
        m_feedService->invalidate();
    for (const DownloadTask& task : std::as_const(m_downloadTasks))
        task.stop->request_stop();
    m_downloadTasks.clear();
    for (const Cleanup& cleanup : std::as_const(m_cleanups))
        cleanup.stop->request_stop();
    m_cleanups.clear();
    if (!m_downloadingEpisodeKeys.isEmpty()) {
        m_downloadingEpisodeKeys.clear();
        Q_EMIT downloadingEpisodeKeysChanged();
    }
    setRefreshing(false);
    setImportingOPML(false);
    setStatusText(QString());
}

quint64 PodcastStore::completedWriteCount() const
{
    return m_writer ? m_writer->completedWriteCount() : 0;
}

void PodcastStore::applyDefaultSeedsIfNeeded()
{
    const QString key = QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey);
    const qint64 seedVersion = m_preferences.integerValue(key).value_or(0);
    if (seedVersion > 1)
        return;
    // A user who already has subscriptions never gets the defaults.
    if (!m_subscriptions.isEmpty()) {
        m_preferences.setInteger(key, PodcastDefaultFeeds::kCurrentSeedVersion);
        return;
    }
    m_subscriptions = PodcastDefaultFeeds::defaultSubscriptions();
    PodcastListOrder::sortSubscriptions(m_subscriptions);
    // A failed write leaves the preference as it was, so that the defaults
    // are offered again at the next start.
    if (writer().writeSynchronously(PodcastStorePayload::make(m_subscriptions), QUuid::createUuid()))
        m_preferences.setInteger(key, PodcastDefaultFeeds::kCurrentSeedVersion);
    else
        m_changedSinceLoad = true; // the final save tries again
}

void PodcastStore::setStatusText(const QString& text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    Q_EMIT statusTextChanged();
}

void PodcastStore::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void PodcastStore::setImportingOPML(bool importing)
{
    if (m_isImportingOPML == importing)
        return;
    m_isImportingOPML = importing;
    Q_EMIT isImportingOPMLChanged();
}

} // namespace vesk

#include "moc_PodcastStore.cpp"
