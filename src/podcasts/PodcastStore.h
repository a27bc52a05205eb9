#pragma once

#include "ParsedPodcastFeed.h"
#include "PodcastOpmlImportOutcome.h"
#include "PodcastStorePayload.h"

#include <core/VeskCoalescingWriter.h>
#include <core/VeskResult.h>
#include <core/VeskSaveDelay.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace vesk {

class PodcastDownloadService;
class PodcastFeedService;
struct VeskNetworkOrigin;
class VeskPreferences;

// Owns the podcast state of the process: the list of subscriptions with
// their episodes, the flags and status line the podcasts window shows, and
// the saving of the list to "Podcasts.json". Lives on the main thread.
//
// Saving: every lasting change calls `schedulePersistence`; 0.4 s after the
// last of a burst, but no later than 2 s after the first change not yet
// saved (a bulk download's batches never pause for 0.4 s), the list as it
// is then goes to a serial writer thread, which writes only the newest of
// the lists handed to it. `shutdown` ends every download first, so that a
// file moved into place is in the final save or removed, then writes
// synchronously what is not yet on disk. A run that ends without one (a
// kill, a crash) leaves the files of the downloads that ended since its last
// save unnamed by the list; the next start records them from their names,
// and saves.
//
// Feeds are fetched on pool threads and downloads run in the store's
// download service; every result comes back to the main thread, where the
// list is changed. Downloads that end close together are taken in one
// batch, announced once: at most one batch per 0.1 s, so that thousands of
// downloads ending one after another do not make a window work out its
// state thousands of times. The status line is shared: each operation
// writes its own progress text and clears only a text of its own.
class PodcastStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
public:
    static constexpr int kSaveDelayMilliseconds = 400;
    static constexpr int kLongestSaveWaitMilliseconds = 2000;
    // The least time between two batches of ended downloads.
    static constexpr int kDownloadBatchMilliseconds = 100;

    // Loads the list from `dataDirectory` (its "Podcasts.json" and the
    // "Podcast Downloads" folder beside it) and, on a first run, adds and
    // writes the default subscriptions. Never fails: an unreadable file
    // gives an empty list and a status text.
    PodcastStore(const QString& dataDirectory, VeskPreferences& preferences, QObject* parent = nullptr);
    ~PodcastStore() override;

    const QList<PodcastSubscription>& subscriptions() const { return m_subscriptions; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isImportingOPML() const { return m_isImportingOPML; }
    QString statusText() const { return m_statusText; }
    const QSet<QString>& downloadingEpisodeKeys() const { return m_downloadingEpisodeKeys; }
    bool didShutdown() const { return m_didShutdown; }

    QString storageFilePath() const { return m_storageFilePath; }
    QString downloadsDirectoryPath() const { return m_downloadsDirectoryPath; }

    // Replaces the list (kept in subscription order by the callers).
    void setSubscriptions(QList<PodcastSubscription> subscriptions);
    // Saves the current list 0.4 s after the last call, or sooner when
    // changes kept coming for the longest wait.
    void schedulePersistence();
    // For tests: the monotonic clock, in milliseconds, the longest wait is
    // measured by.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Once: writes what is not on disk, then stops every task of the store.
    void shutdown();

    // Writes that reached their end, successful or not.
    quint64 completedWriteCount() const;

    // ---- Subscribing and refreshing (PodcastStoreFeeds.cpp) ----
    // `url` when it is an http or https address with a host, at most 8192
    // UTF-8 bytes long; otherwise the invalid-address error.
    static VeskResult<QUrl> validatedFeedURL(const QUrl& url);
    // Adds the feed, or refreshes the subscription with the same address
    // key. `done` gets the outcome on the main thread: the fetch's failure,
    // the subscription limit, or cancellation (by `stop` or the shutdown).
    void subscribe(const QUrl& url, std::function<void(VeskStatus)> done = {}, std::stop_token stop = {});
    // Merges a fetched feed into the subscription with the same address
    // key, keeping played flags, downloads and episodes that left the feed;
    // or appends a new subscription. Re-sorts and saves.
    void applyParsedFeed(const ParsedPodcastFeed& feed, const QUrl& feedURL);
    // Fetches every subscription one after another, unless a refresh or an
    // import runs or nothing is subscribed.
    void refreshAll();

    // ---- OPML import (PodcastStoreOpmlImport.cpp) ----
    // Subscribes, one after another, to the feeds listed in the OPML files
    // (the first 64 files, 1000 feeds in all); `done` gets how many became
    // new subscriptions, how many failed, and why files were refused (an
    // entity declaration, over 16 MiB, not XML). Does nothing and reports
    // (0, 0) while a refresh or another import runs.
    using OpmlImportDone = std::function<void(const PodcastOpmlImportOutcome&)>;
    void importOPML(const QStringList& filePaths, OpmlImportDone done = {}, std::stop_token stop = {});

    // ---- Downloads and played flags (PodcastStoreDownloads.cpp) ----
    // "<subscription UUID>:<episode id>".
    static QString downloadKey(const QUuid& subscriptionID, const QString& episodeID);
    // The operations on a set of episodes of one subscription act on those
    // the set names and the subscription holds (other ids are ignored) and
    // announce once for the whole set, however large: a window that reloads
    // on each announcement reloads once. The one-episode forms are sets of one.
    //
    // Starts the downloads that can start, in stored order: not downloaded
    // and not already downloading.
    void downloadEpisodes(const QUuid& subscriptionID, const QSet<QString>& episodeIDs);
    void downloadEpisode(const QUuid& subscriptionID, const QString& episodeID);
    void cancelDownload(const QUuid& subscriptionID, const QString& episodeID);
    // Cancels their downloads and forgets their files, removing those inside
    // the downloads folder once the cancelled downloads have ended.
    void deleteDownloads(const QUuid& subscriptionID, const QSet<QString>& episodeIDs);
    void deleteDownload(const QUuid& subscriptionID, const QString& episodeID);
    void setEpisodesPlayed(const QUuid& subscriptionID, const QSet<QString>& episodeIDs, bool isPlayed);
    void updateEpisode(const QUuid& subscriptionID, const QString& episodeID, bool isPlayed);
    void removeSubscriptions(const QSet<QUuid>& subscriptionIDs);
    // Whether file removals are still waiting or running.
    bool hasPendingCleanups() const { return !m_cleanups.isEmpty(); }

Q_SIGNALS:
    void subscriptionsChanged();
    void isRefreshingChanged();
    void isImportingOPMLChanged();
    void statusTextChanged();
    void downloadingEpisodeKeysChanged();

protected:
    void setStatusText(const QString& text);
    void setRefreshing(bool refreshing);
    void setImportingOPML(bool importing);

private:
    using Writer = VeskCoalescingWriter<PodcastStorePayload>;
    struct DownloadTask {
        std::shared_ptr<std::stop_source> stop;
        QUuid token;
    };
    // A download whose end has come back to the main thread, waiting for
    // its batch.
    struct EndedDownload {
        QString key;
        QUuid token;
        QUuid subscriptionID;
        QString episodeID;
        std::shared_ptr<std::stop_source> stop;
        VeskResult<QString> result;
    };
    struct Cleanup {
        QStringList paths;
        QSet<QUuid> awaitedDownloads;
        std::shared_ptr<std::stop_source> stop;
        bool started = false;
    };

    // Feeds.
    void fetchFeed(const QUrl& url, std::stop_token stop, std::function<void(VeskResult<ParsedPodcastFeed>)> apply);
    void runRefresh(QList<QPair<QUuid, QUrl>> targets, qsizetype index, int failures, QUuid generation);
    void finishSubscribe(const QUrl& url, const QString& key, std::optional<QUuid> existingID,
        const QString& loadingText, VeskResult<ParsedPodcastFeed> fetched, std::stop_token stop,
        const std::function<void(VeskStatus)>& done);
    // Import.
    void importNext(QList<QUrl> urls, qsizetype index, PodcastOpmlImportOutcome outcome, std::stop_token stop,
        OpmlImportDone done);
    void endImport(const PodcastOpmlImportOutcome& outcome, const OpmlImportDone& done);
    // Downloads.
    PodcastSubscription* findSubscription(const QUuid& subscriptionID);
    void startDownload(const PodcastEpisode& episode, const QUuid& subscriptionID, const VeskNetworkOrigin& origin);
    void queueEndedDownload(EndedDownload ended);
    // Takes every queued download's end, then announces once.
    void finishEndedDownloads();
    // Records one download's file and forgets the download, saying what
    // changed.
    void finishDownload(const EndedDownload& ended, bool& listChanged, bool& keysChanged);
    // Forgets a download that ended; whether the downloading keys changed.
    bool endDownload(const QString& key, const QUuid& token, const std::optional<QString>& message);
    void updateDownloadStatus(const std::optional<QString>& title, const std::optional<QString>& message);
    // An operation is done with the status line (its own text still shows):
    // the line names the downloads that still run, or is emptied, so that a
    // refresh or an import over running downloads does not hide them.
    void releaseStatusLine();
    // Stops every download and waits for each to end, then takes every end
    // at once: a file moved into place is recorded (or removed when its
    // download was cancelled or its episode is gone).
    void endDownloadsForShutdown();
    void scheduleCleanup(const QStringList& paths, const QList<QUuid>& awaitedDownloads);
    void startCleanup(const QUuid& id);
    PodcastFeedService& feedService();
    PodcastDownloadService& downloadService();

    Writer& writer();
    void saveAfterDelay();
    void flushPersistence();
    void applyDefaultSeedsIfNeeded();

    QString m_storageFilePath;
    QString m_downloadsDirectoryPath;
    VeskPreferences& m_preferences;

    QList<PodcastSubscription> m_subscriptions;
    bool m_isRefreshing = false;
    bool m_isImportingOPML = false;
    QString m_statusText;
    QSet<QString> m_downloadingEpisodeKeys;

    QTimer m_persistenceTimer;
    VeskSaveDelay m_saveDelay{kSaveDelayMilliseconds, kLongestSaveWaitMilliseconds};
    std::function<qint64()> m_clock = &VeskSaveDelay::now;
    QUuid m_persistenceGeneration = QUuid::createUuid();
    QUuid m_timerGeneration;
    // A file that could not be read is not written over while nothing changed.
    bool m_changedSinceLoad = false;
    bool m_didShutdown = false;
    std::unique_ptr<Writer> m_writer;

    std::shared_ptr<PodcastFeedService> m_feedService;
    std::unique_ptr<PodcastDownloadService> m_downloadService;
    std::stop_source m_shutdownStop;
    QUuid m_refreshGeneration;
    std::stop_source m_refreshStop{std::nostopstate};
    QHash<QString, DownloadTask> m_downloadTasks;
    // The service's worker hands each end over to this object, so that the
    // shutdown can take the ends still waiting in the queue, and only those.
    QObject m_downloadEnds;
    std::vector<EndedDownload> m_endedDownloads;
    // Downloads the shutdown stopped (not the user): a file they moved into
    // place is still recorded.
    QSet<QUuid> m_stoppedAtShutdown;
    bool m_endingDownloadsForShutdown = false;
    QTimer m_endedDownloadsTimer;
    QElapsedTimer m_sinceEndedDownloads;
    QSet<QUuid> m_runningDownloads;
    QHash<QUuid, Cleanup> m_cleanups;
};

} // namespace vesk
