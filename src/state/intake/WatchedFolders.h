#pragma once

#include "state/intake/FolderWatcher.h"
#include "state/intake/QueueIntake.h"
#include "state/intake/WatchedFolderPathChange.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace vesk {

class PlaybackQueue;

// The folders whose changes follow into the queue: adding to the list,
// emptying it, keeping the watcher on it, and what a batch of the watcher's
// changes does to the queue. The list itself is a setting its host keeps.
// Main thread only.
class WatchedFolders : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxWatchedFolders = 256;

    // What the watched folders read and ask of the queue's owner.
    class Host {
    public:
        virtual bool didPrepareForTermination() const = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        virtual QStringList watchedFolderPaths() const = 0;
        virtual void setWatchedFolderPaths(const QStringList& paths) = 0;
        // Announces that the queue's track list was changed in place.
        virtual void announceTracksChanged() = 0;
        virtual void tracksDidChange(bool contentChanged, bool availabilityChanged) = 0;
        virtual void refreshUpcomingTrackPreparation() = 0;
        virtual void schedulePlaybackStateSave(bool immediate) = 0;
        // Opens files and folders through the queue's intake (appending,
        // playing nothing).
        virtual void openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin) = 0;

    protected:
        ~Host() = default;
    };

    // The queue must outlive the watched folders.
    WatchedFolders(Host& host, std::unique_ptr<FolderWatcher> watcher, PlaybackQueue& queue,
        QObject* parent = nullptr);
    ~WatchedFolders() override;

    // Starts the watcher on the host's folders; its notices become error
    // messages, its changes reach the queue on the main thread.
    void startWatching();
    // No change reaches the queue once this returns.
    void stopWatching();

    // Adds the existing folders among `urls` to the watched folders (at most
    // 256 in all), hands the list to the watcher and opens the added ones.
    void addWatchedFolder(const QList<QUrl>& urls);
    // Empties the watched folders; the watcher stops watching.
    void clearWatchedFolders();
    // One batch of the watcher: queued tracks whose files went are marked
    // unavailable, what appeared is opened.
    void applyWatchedFolderChanges(const WatchedFolderPathChanges& changes);

private:
    void handleWatchedFolderChange(const WatchedFolderPathChanges& changes);

    Host& m_host;
    std::unique_ptr<FolderWatcher> m_watcher;
    PlaybackQueue& m_queue;
    bool m_watching = false;
};

} // namespace vesk
