#pragma once

#include "PodcastStorePayload.h"

#include <core/VeskCoalescingWriter.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace vesk {

class VeskPreferences;

// Owns the podcast state of the process: the list of subscriptions with
// their episodes, the flags and status line the podcasts window shows, and
// the saving of the list to "Podcasts.json". Lives on the main thread.
//
// Saving: every lasting change calls `schedulePersistence`; 0.4 s after the
// last of a burst the list as it is then goes to a serial writer thread,
// which writes only the newest of the lists handed to it. `shutdown` writes
// synchronously what is not yet on disk.
class PodcastStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
public:
    static constexpr int kSaveDelayMilliseconds = 400;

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
    // Saves the current list 0.4 s after the last call.
    void schedulePersistence();
    // Once: writes what is not on disk, then stops every task of the store.
    void shutdown();

    // Writes that reached their end, successful or not.
    quint64 completedWriteCount() const;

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
    QUuid m_persistenceGeneration = QUuid::createUuid();
    QUuid m_timerGeneration;
    // A file that could not be read is not written over while nothing changed.
    bool m_changedSinceLoad = false;
    bool m_didShutdown = false;
    std::unique_ptr<Writer> m_writer;
};

} // namespace vesk
