#pragma once

#include "state/intake/FolderWatcher.h"
#include "state/intake/QueueIntake.h"
#include "state/intake/WatchedFolderPathChange.h"
#include "state/moves/MovedPaths.h"
#include "state/sessions/PreviewQueueSnapshot.h"

#include "core/VeskMoveHold.h"

#include <QHash>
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
#include <utility>
#include <vector>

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
    // Paths written down at an end for the next start.
    static constexpr qsizetype kMaxPathsLeftHeld = 100000;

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
        // Renames made in the watched folders, in the order made (a
        // folder's rename takes everything below it), are written down and
        // followed by whatever names the files (records, playlist places,
        // queues, favourites, Up Next), as the organizer's moves are.
        // `wereHeld`: written down earlier, while another mover held the
        // batch back. Answers the canonical paths something now names
        // because it followed.
        virtual QSet<QString> followMoves(
            const QList<FileMoveStep>& steps, const QStringList& watchedFolders, bool wereHeld) = 0;
        // Renames seen while another mover holds the batches: written down
        // at once, followed after that mover's own moves (in this run, or
        // after the next start's recovery when the program ends first).
        virtual void noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders) = 0;
        // At the end, once every rename seen is written down: the held ones
        // start where the files they touch went out of sight (see
        // TrackRelinking::joinHeldMovesToTheirChains).
        virtual void joinHeldMovesToTheirChains() = 0;
        // A file renamed out of the scan's sight is followed from where it
        // went until a file appears at its old path (`appeared`: paths a
        // batch told of that no rename made) or it is deleted there (`gone`:
        // paths gone other than by a rename).
        virtual void forgetFilesOutOfSight(const QSet<QString>& appeared, const QSet<QString>& gone) = 0;
        // Files written, or renamed onto these paths: the records there
        // renew what they know of them (see
        // MusicLibraryStore::renewFileIdentities).
        virtual void filesWrittenAt(const QStringList& paths) = 0;
        // The renames written down and held when an earlier run ended.
        virtual QList<QList<FileMoveStep>> movesLeftHeld() const = 0;
        // Once those are followed: the renames an end cut off unseen that
        // can be told (see TrackRelinking::movesUnseenAtTheEnd).
        virtual QList<FileMoveStep> movesUnseenAtTheEnd() = 0;
        // Then the records only a watched folder noted whose files are gone
        // go, with their queue entries (see
        // TrackRelinking::forgetVanishedFilesOnlyAWatcherNoted).
        virtual void forgetVanishedFilesOnlyAWatcherNoted() = 0;
        // The paths written down at an earlier end to be opened at the next
        // start; storing none removes them.
        virtual QStringList pathsLeftHeld() const = 0;
        virtual void storePathsLeftHeld(const QStringList& paths) = 0;
        // The watched folders that owe a re-read, as stored (see
        // WatchedFolders' own note); storing none removes them. Stored at
        // once, so that a kill soon after still finds them.
        virtual QStringList foldersOwingAReread() const = 0;
        virtual void storeFoldersOwingAReread(const QStringList& folders) = 0;
        // Whether files and folders that watched folders told of wait to be
        // opened, or are being read.
        virtual bool hasUnfinishedWatchedFolderOpens() const = 0;
        // Saves the queue and the library now; `done` comes on the main
        // thread, told whether both reached the disk.
        virtual void saveQueueAndLibraryNow(std::function<void(bool saved)> done) = 0;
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
    // called on any thread, also once the watched folders are gone. The
    // renames a holder tells of as its own (see VeskMoveHold) are neither
    // written down nor followed again when the watcher reports them, and
    // their ends are neither opened nor looked for in the queue: they are
    // taken out of the watcher's batches on its own thread, so that a
    // whole library's renames cost the main thread nothing per file.
    using ChangeHold = std::shared_ptr<VeskMoveHold>;
    std::function<ChangeHold()> changeHolder();
    // A mark that changes each time a hold is taken; whether a hold was
    // taken since `mark`, is still kept, or its batches still wait. A scan
    // that read the folders since the mark may have found files a mover
    // has moved on by now.
    quint64 holdMark() const { return m_holdCount->taken.load(); }
    bool heldSince(quint64 mark) const
    {
        return m_holdCount->holds.load() > 0 || !m_heldChanges.isEmpty() || m_heldRun.has_value()
            || m_holdCount->taken.load() != mark;
    }
    // Opens `paths` again, as a batch of what appeared there, behind what
    // a hold keeps back (at once when nothing is held).
    void reopenPaths(const QStringList& paths);

    // The paths that appeared (or were moved to) in the batches not applied
    // yet (held back, or still on their way from the watcher), in the order
    // they came, each once.
    QStringList heldAppearedPaths() const;
    // At the program's end, once the watcher has stopped: what was seen and
    // not applied is written down for the next start rather than lost: the
    // renames among it (held, to be followed after the next start's
    // recovery) and the paths that appeared, with the folders whose re-read
    // was owed (a broad change not read to its end). What an earlier start
    // left and did not take yet is kept.
    void writeDownForNextStart(const QStringList& owedFolders);
    // Once the next start's restore has settled: what the last run wrote
    // down, as one batch, waiting behind any hold as a batch of the watcher
    // does: its renames first, then what appeared where it still stands,
    // and the watched folders that owed a re-read, as wholes. Once per run.
    void applyWhatWasLeftHeld();

    // Something happened that may end a wait for a re-read owed (an open
    // ended): looked at on a later turn of the main thread.
    void checkRereadsOwedLater();

private:
    struct HoldCount {
        std::atomic<int> holds = 0;
        // Holds taken in all.
        std::atomic<quint64> taken = 0;
        // Renames the holders told of as their own (from, to; standardized)
        // that no batch has reported yet: how often, and when last. The
        // watcher may report a mover's renames only after the next mover
        // began (an undo right after its run, the two in one batch), so they
        // are kept across holds; those still unreported a while after they
        // were told (a rename the watcher never saw as one) go when a hold
        // is taken, so that they are not taken for a later mover's.
        struct Told {
            int count = 0;
            qint64 lastToldMs = 0;
        };
        std::mutex ownMutex;
        QHash<QPair<QString, QString>, Told> ownRenames;
    };
    class Hold;
    // The watcher's batches on their way from its thread to the main thread.
    struct Inbox {
        std::mutex mutex;
        QList<WatchedFolderPathChanges> batches;
    };

    // A batch to apply. Held back, its renames were written down when it
    // came (`movesNoted`). `steps`: its renames to follow, those a holder
    // made left out (they were followed by the holder).
    struct HeldBatch {
        WatchedFolderPathChanges changes;
        bool movesNoted = false;
        QList<FileMoveStep> steps;
        // At a start, after what the last run left held: the renames its
        // end cut off unseen, worked out then, are followed.
        bool movesUnseenAtTheEnd = false;
    };

    void takeInbox();
    // A watched folder owes a re-read from the moment the watcher tells of
    // something there that a batch would open, or says it may have missed
    // changes there, until all it told of is applied, nothing it opened is
    // still being read, it misses nothing, and the queue and the library
    // are saved. Stored all the while: a program that ends meanwhile, by a
    // kill too, has the next start read those folders for files new to the
    // library (the open of a watched folder adds no file that has a record,
    // so nothing the user took out of the queue comes back).
    QSet<QString>& rereadsOwed();
    void oweRereads(const QStringList& folders);
    void oweRereadsFor(const QList<WatchedFolderPathChanges>& batches);
    // At the end: the folders of what is not applied and saved yet
    // (`openedFolders`: what a watched folder's open had still to read).
    void oweRereadsAtTheEnd(const QStringList& openedFolders);
    // Once the start's restore settled: the folders the last run left owed
    // that are still watched, to be read as wholes.
    QStringList rereadsOwedAtStart(const QSet<QString>& watchedFolders);
    void noteShortfall(const QStringList& folders);
    bool hasSettledAllItWasTold();
    void clearRereadsOwedOnceSaved();
    void handleWatchedFolderChange(const WatchedFolderPathChanges& changes);
    void applyHeldChanges();
    // What a run of batches applied one after another shares: the queue's
    // entries as standardized paths, worked out again only once the queue
    // changed, and what appeared, opened once after the last batch. Without
    // it, each of the hundreds of batches a long hold gathers would look at
    // every queue entry anew.
    struct BatchRun {
        QList<Track> queued;
        // Each entry's path and place in the queue, in path order: a batch
        // finds what it removed by looking up its paths and folders here.
        std::vector<std::pair<QString, qsizetype>> queuedPaths;
        QStringList toOpen;
    };
    // Applies the held batches in order, a slice of them per turn of the
    // main thread (at least one batch each): the hundreds a long hold
    // gathers would otherwise keep the window and the desktop waiting in
    // one go. Batches that come meanwhile wait behind them; a hold taken
    // meanwhile stops the run until it ends.
    void applyHeldSlice(bool continuing);
    void applyChanges(const HeldBatch& batch, BatchRun* run = nullptr);
    void openAppeared(QStringList paths);
    // The paths to open of those that appeared: the outermost, in the order
    // a walk lists them. Any thread.
    static QStringList orderAppeared(QStringList paths);
    void openOrdered(const QStringList& paths);
    // The batch's renames as steps of one rename each, in the order made.
    static QList<FileMoveStep> moveSteps(const WatchedFolderPathChanges& changes);
    // `steps` without the renames a holder told of as its own, each of which
    // is taken off that list as it is found.
    QList<FileMoveStep> withoutHoldersOwn(QList<FileMoveStep> steps);
    // Takes the renames a holder told of as its own out of a batch, each
    // off that list as it is found, with the paths that were only their
    // ends: the holder wrote those down and had the records follow them, so
    // nothing is left to do for them. Any thread: the watcher's batches go
    // through it on the watcher's own thread, so that a mover's hundreds of
    // thousands of renames cost the main thread nothing per file.
    static void takeOutHoldersOwn(HoldCount& count, WatchedFolderPathChanges& changes);
    // Whether a batch opens `path`, which appeared: only where the folder's
    // own scan would have found it.
    static bool opensWhenAppearing(const QString& path, bool mayAffectDescendants, const QSet<QString>& watchedFolders);
    // The nearest watched folder that is `path` or holds it; empty for none.
    static QString watchedFolderHolding(QString path, const QSet<QString>& watchedFolders);

    Host& m_host;
    std::unique_ptr<FolderWatcher> m_watcher;
    PlaybackQueue& m_queue;
    bool m_watching = false;
    std::shared_ptr<HoldCount> m_holdCount = std::make_shared<HoldCount>();
    // Batches that came during a hold, in order.
    QList<HeldBatch> m_heldChanges;
    // The run applying them, from its first slice until what appeared in
    // them is opened after its last.
    std::optional<BatchRun> m_heldRun;
    bool m_heldSliceScheduled = false;
    static constexpr qint64 kHeldSliceMilliseconds = 8;
    // From this many paths on, what appeared is put in order on the pool.
    static constexpr qsizetype kAppearedOrderedAsideFrom = 2000;
    QStringList m_appearedAside;
    QList<QStringList> m_appearedWaiting;
    bool m_tookWhatWasLeftHeld = false;
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    // Batches taken from the inbox and handed to the watcher's apply step,
    // which has not run yet, in order.
    QList<WatchedFolderPathChanges> m_unapplied;
    // See rereadsOwed(); read from the store when first needed.
    std::optional<QSet<QString>> m_rereadsOwed;
    // What the last run left owed, to be read once its restore settled.
    QStringList m_rereadsOwedAtStart;
    // The folders the watcher says it may have missed changes in.
    QSet<QString> m_shortfall;
    // Changes with each thing seen that may need a re-read; a save made
    // for an older one clears nothing.
    quint64 m_rereadsGeneration = 0;
    std::optional<quint64> m_rereadsSaveFor;
    bool m_rereadsCheckPosted = false;
};

} // namespace vesk
