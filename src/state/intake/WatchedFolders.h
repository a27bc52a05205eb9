#pragma once

#include "state/intake/FolderWatcher.h"
#include "state/intake/QueueIntake.h"
#include "state/intake/WatchedFolderPathChange.h"
#include "state/sessions/PreviewQueueSnapshot.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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
        // The library records and queued tracks of files moved inside the
        // watched folders follow them (old path, new path; a folder's move
        // takes everything below it), with their playlist places, as they
        // follow the organizer's moves. Answers the old paths under which
        // there was something to follow.
        virtual QSet<QString> followMovedPaths(const QList<QPair<QString, QString>>& moves) = 0;
        // The queues a temporary session holds aside (none outside one): a
        // file that goes is marked there too, so the queue that comes back
        // shows it missing.
        virtual QList<PreviewQueueSnapshot*> setAsideQueues() = 0;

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
    // One batch of the watcher: records and queued tracks follow what was
    // moved from one watched path to another, queued tracks whose files went
    // are marked unavailable, what appeared is opened. While a hold lasts (see
    // changeHolder) the batch waits instead.
    void applyWatchedFolderChanges(const WatchedFolderPathChanges& changes);

    // Holds back the watcher's batches for work on another thread that
    // moves files and then has their records follow them (the library
    // organizer and its undo): a file that appeared at its new path would
    // otherwise be opened as a new file, and its new record would take the
    // path before the file's own record could follow it there. The batches
    // wait while any hold is kept and are applied in the order they came,
    // on the main thread, after the last one is let go. The function may be
    // called on any thread, also once the watched folders are gone.
    using ChangeHold = std::shared_ptr<void>;
    std::function<ChangeHold()> changeHolder();

    // The paths that appeared (or were moved to) in the batches not applied
    // yet (held back, or still on their way from the watcher), in the order
    // they came, each once: at the program's end they are written down for
    // the next start rather than lost.
    QStringList heldAppearedPaths() const;
    // Applies what an earlier run left held, as one batch of paths that
    // appeared, where they still stand; it waits behind any hold, as a
    // batch of the watcher does.
    void applyPathsLeftHeld(const QStringList& paths);

private:
    struct HoldCount {
        std::atomic<int> holds = 0;
    };
    // The watcher's batches on their way from its thread to the main thread.
    struct Inbox {
        std::mutex mutex;
        QList<WatchedFolderPathChanges> batches;
    };

    void takeInbox();
    void handleWatchedFolderChange(const WatchedFolderPathChanges& changes);
    void applyHeldChanges();
    void applyChanges(const WatchedFolderPathChanges& changes);
    // Has records and queued tracks follow the batch's moves; answers the
    // old paths under which something followed.
    QSet<QString> followMoves(const WatchedFolderPathChanges& changes, const QSet<QString>& watchedFolders);

    Host& m_host;
    std::unique_ptr<FolderWatcher> m_watcher;
    PlaybackQueue& m_queue;
    bool m_watching = false;
    std::shared_ptr<HoldCount> m_holdCount = std::make_shared<HoldCount>();
    // Batches that came during a hold, in order.
    QList<WatchedFolderPathChanges> m_heldChanges;
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    // Batches taken from the inbox and handed to the watcher's apply step,
    // which has not run yet, in order.
    QList<WatchedFolderPathChanges> m_unapplied;
};

} // namespace vesk
