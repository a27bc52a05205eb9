#pragma once

#include "state/moves/FileMoveJournal.h"
#include "state/moves/MovedPaths.h"
#include "state/queue/MissingTrackRelink.h"
#include "state/queue/VanishedFileLooks.h"
#include "state/sessions/PreviewQueueSnapshot.h"

#include "core/Track.h"
#include "core/TrackMetadata.h"
#include "library/MusicLibraryStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class MusicLibraryStore;
class PlaybackQueue;
class VeskOperationSlot;

// Points queued tracks and their library records at the files they now
// are: missing tracks at files of the same name under a folder the user
// chose (searched in the background, in the slot it is given), and the files
// the library organizer moved at their new paths. Main thread only.
class TrackRelinking : public QObject {
public:
    inline static const QString kRelinkInvalidFolderMessage =
        QStringLiteral("The selected relink location is not a valid local folder.");
    inline static const QString kRelinkNothingMissingMessage = QStringLiteral("There are no missing tracks to relink.");
    inline static const QString kRelinkNoMatchMessage =
        QStringLiteral("No matching audio files were found in the selected folder.");
    inline static const QString kRelinkUnsafeMessage = QStringLiteral("No missing tracks could be safely relinked.");

    // What relinking reads and calls in its owner.
    class Host {
    public:
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        virtual void setScanning(bool scanning, const QString& status) = 0;
        // Ends the scanning a relinking started; waiting opens go on.
        virtual void finishScanningOperation() = 0;
        // Queued tracks now name other files (old id -> new id; their entries
        // for the title cache): favourites, Up Next and the views follow, the
        // relinked current track is loaded again where it was, and the queue
        // is saved.
        virtual void followRelinkedTracks(const QHash<QString, QString>& idChanges,
            const QList<TrackMetadata>& titleEntries, const std::optional<Track>& relinkedCurrent) = 0;
        // Takes queue entries out, as the user would; none is the current one.
        virtual void removeQueueTracks(const QSet<qsizetype>& offsets) = 0;
        // The queues a temporary session holds aside (none outside one):
        // their tracks follow moved files where they stand, so that the
        // queue that comes back names the files where they are.
        virtual QList<PreviewQueueSnapshot*> setAsideQueues() = 0;
        // A move was written down and followed: the saved places that do
        // not hold it yet save it.
        virtual void fileMovesFollowed() { }
        // The current entry names another record now, its id unchanged (a
        // file renamed over the current track's): what is shown of the
        // track playing follows.
        virtual void currentEntryTakenOver(const Track& track) { (void)track; }

    protected:
        ~Host() = default;
    };

    // Every move is written into `journal` before anything follows it; it
    // must outlive this.
    TrackRelinking(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskOperationSlot& relinkSlot,
        FileMoveJournal& journal);

    // Searches `folder` in the background for the files of the missing
    // queued tracks, by name, and points the tracks at what it finds. A file
    // whose record holds nothing of the user's (the blank record a move
    // unseen by the watcher left) is taken too: the missing track's record
    // takes its path, and the blank record and its queue entry go.
    void relinkMissingFiles(const QUrl& folder);

    // ---- Moved files: the one route of every mover ----
    //
    // A move (the watcher's renames, an organization run, its undo, the
    // start-up recovery of either) is written into the journal first; then
    // the library records and their playlist places, the queued tracks
    // (those of a queue set aside included), the favourites and Up Next
    // follow it as one step: each file's own chain, so names swapped or
    // rotated end on their own files. Each place saves beside its data the
    // last move it holds, so the next start follows only what it lacks.

    struct FollowedMoves {
        // Records that kept their old path because another record, not
        // moved away, holds the new one (and a queued track of each).
        qint64 skipped = 0;
        // Canonical paths that something now names because it followed.
        QSet<QString> destinations;
    };
    FollowedMoves followMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders = {});
    // A move seen while another mover holds the watched folders: written
    // down now, held; followMovesHeldBefore follows it once the other
    // mover's own moves are followed, in this run or after the next
    // start's recovery.
    void noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders);
    FollowedMoves followMovesHeldBefore(const QList<FileMoveStep>& steps, const QStringList& watchedFolders);
    // At the end of a run, once every move seen is written down: a held
    // move that touches a file gone out of the scan's sight starts where
    // that file went, as it would have in this run, so that the next start,
    // which does not know where it went, follows the whole chain (a swap
    // through a hidden name cut by the end ends each record on its file).
    void joinHeldMovesToTheirChains();
    // The files moved (old path, new path; CUE segments included) as one
    // step. `organizerManifest`, when given, is the manifest of the
    // organizer run that lists exactly these moves: the journal names it
    // rather than listing them again. Returns the count of skipped records
    // (see FollowedMoves).
    qint64 relinkMovedFiles(const QList<QPair<QString, QString>>& moves, const QString& organizerManifest = {});
    // The same for a move of very many files (an organization run or its
    // undo) in two halves: what it needs is taken on the main thread as
    // shared copies (moveBase), the follow is worked out on another thread
    // (prepareMovedFiles: where every path goes, the library's records as
    // they become, the looks at the disk), and the main thread takes the
    // result in (relinkPreparedMovedFiles), or works it out itself as
    // relinkMovedFiles does when the records or the queues changed since.
    struct MoveBase {
        MusicLibraryStore::RelinkBase library;
        // The queue, then each queue a session holds aside.
        QList<QList<Track>> queues;
    };
    struct PreparedMove {
        QList<QPair<QString, QString>> moves;
        QString organizerManifest;
        QString organizerDigest;
        QList<QList<Track>> queues;
        // Canonical old path -> new path, for every path of the base.
        QHash<QString, QString> newPathByOld;
        MusicLibraryStore::PreparedRelink library;
        QHash<QString, QString> recordIDChanges;
        QSet<QString> recordDestinations;
        // Whether a file stands at a missing queued track's new path.
        QHash<QString, bool> usable;
        // Each queue of the base, entry by entry: the track it becomes, if
        // its file moved (its id change and destination are among the
        // records'); the titles to remember and the entries that stayed
        // with their record.
        QList<QList<std::optional<Track>>> relocatedQueues;
        QList<TrackMetadata> queueTitleEntries;
        qint64 queueSkipped = 0;
    };
    MoveBase moveBase() const;
    // Any thread.
    static std::shared_ptr<PreparedMove> prepareMovedFiles(
        const MoveBase& base, const QList<QPair<QString, QString>>& moves, const QString& organizerManifest = {});
    bool preparedStillHolds(const PreparedMove& prepared) const
    {
        return preparedStillHolds(prepared, m_host.setAsideQueues());
    }
    qint64 relinkPreparedMovedFiles(PreparedMove& prepared);
    // A user's file whose chain ended out of the scan's sight (its record
    // stayed at its path) is remembered there, until its chain ends in
    // sight or the program ends: each later move in the watched folders
    // follows it from there. A file that appears at its old path is taken
    // for it instead; one deleted where it went is forgotten. `appeared`
    // and `gone`: paths a batch of the watcher told of, not as a rename.
    void forgetFilesOutOfSight(const QSet<QString>& appeared, const QSet<QString>& gone);
    // Once at a start, when its recovery has followed what was written
    // down and held: where the last user's move written down left files out
    // of the scan's sight and the hiding place is gone (the end cut a rename
    // chain, a swap through a hidden name, the rest of it unseen), the files
    // are found beside it by what their records know of them (see
    // LibraryFileIdentity), and so are those whose places they took. The
    // steps that take each record to its file; none when nothing can be
    // told. A record is never renamed over by them.
    QList<FileMoveStep> movesUnseenAtTheEnd();
    // Once at a start, when its recovery is done: a record only a watched
    // folder's open noted, which holds nothing of the user's (see
    // GivingWay), whose file a folder under `watchedFolders` no longer holds
    // (a converter's copy renamed over its original, the rename cut off by
    // the end), goes with its queue entries, as it would had the rename
    // been seen, whether it was queued (saved with the queue or not). Only
    // what is still gone at a second look, `looks.secondLookDelayMs` after
    // the first, goes: a folder away for a moment keeps its records, their
    // dates added and their queue places. A file whose folder sits on a file
    // system the system declares and has not mounted (see
    // VeskMountTables::isOnAbsentFileSystem) is not gone. Records the user's
    // data is on stay, shown missing.
    void forgetVanishedFilesOnlyAWatcherNoted(const QStringList& watchedFolders, const VanishedFileLooks& looks = {});
    // The paths the first look found gone that wait for the second.
    const QStringList& vanishedFilesAwaitingASecondLook() const { return m_awaitingSecondLook; }
    // The last move the records and queues in memory follow.
    qint64 appliedFileMoves() const { return m_journal.lastSequence(); }
    // At a start, before anything reads the records: they follow what was
    // written down after their last save.
    void followWrittenMovesIntoLibrary();
    QList<FileMoveJournalEntry> movesFollowedAfter(qint64 sequence) const { return m_journal.followedAfter(sequence); }
    QList<FileMoveJournalEntry> heldMoves() const { return m_journal.heldEntries(); }
    // A sequence some place on disk holds: no new move may take it.
    void noteFileMovesInUse(qint64 sequence) { m_journal.noteSequenceInUse(sequence); }
    // Every place on disk holds the moves up to `sequence`: they go.
    void forgetFileMovesUpTo(qint64 sequence) { m_journal.forgetFollowedUpTo(sequence); }

    // The title remembered for a track that followed its file to a new
    // path, so that the path's entry reads as the track did.
    static TrackMetadata titleEntryOf(const Track& relinked);

private:
    std::optional<MissingTrackRelinkRequest> makeRelinkRequest(qsizetype index) const;
    QList<MissingTrackRelinkRequest> missingTrackRelinkRequests() const;
    void applyRelinkedTracks(const QList<RelinkedTrack>& results, qsizetype unmatchedForTaken, const QUuid& operationID);
    // Whether the library records at a path hold nothing of the user's:
    // never played, rated or made a favourite, no field but those that
    // noting the file set, in no playlist; and the path is not the current
    // entry's. Looked up path by path in the library's index, each once.
    class GivingWay {
    public:
        GivingWay(const MusicLibraryStore& library, QString current)
            : m_library(library)
            , m_current(std::move(current))
        {
        }
        bool operator()(const QString& path);

    private:
        const MusicLibraryStore& m_library;
        QString m_current;
        std::optional<QSet<QString>> m_inPlaylists;
        QHash<QString, bool> m_answers;
    };
    QString currentTrackPath() const;
    // The paths whose every record holds nothing of the user's, over a copy
    // of the records: for a pool thread.
    static QSet<QString> pathsGivingWayIn(
        const LibraryRecordList& records, const QSet<QString>& inPlaylists, const QString& current);
    // See forgetVanishedFilesOnlyAWatcherNoted: the paths of such records
    // whose files are gone, among the queue's missing entries and the
    // records with no queue entry (the user took it out, or the end came
    // before the queue was saved with it). Over copies of the records and
    // the queue: for a pool thread, as it looks at every record and at the
    // disk.
    static QStringList vanishedOnlyAWatcherNotedIn(const LibraryRecordList& records, const QList<Track>& queue,
        const QList<SavedPlaylist>& playlists, const QString& current, const QStringList& watchedFolders,
        const VeskMountTables& mounts);
    // The second look at what the first found gone, once the wait is over.
    void lookAgainAtVanishedFiles(const QStringList& found, const QStringList& watchedFolders,
        const VanishedFileLooks& looks);
    // Those of `found` that are still such records of files gone go.
    void dropVanishedFilesOnlyAWatcherNoted(
        const QStringList& found, const QStringList& watchedFolders, const VeskMountTables& mounts);

    // The files out of sight that `steps` touch (at their old path or where
    // they are, or a folder of either), as the step that takes each where it
    // went; `untouched` receives the others.
    FileMoveStep outOfSightTouchedBy(const QList<FileMoveStep>& steps, QHash<QString, QString>& untouched) const;
    // The paths of the library records that `steps` may move, found
    // through the library's path index.
    QStringList recordPathsMovedBy(const QList<FileMoveStep>& steps) const;
    // How a move is written down before it is followed: as a new entry, or
    // as the held entry of the same steps.
    enum class WriteDown { asNew, heldEntry };
    FollowedMoves follow(const QList<FileMoveStep>& steps, const QStringList& watchedFolders, WriteDown writeDown,
        const QString& organizerManifest = {}, PreparedMove* prepared = nullptr);
    bool preparedStillHolds(const PreparedMove& prepared, const QList<PreviewQueueSnapshot*>& setAside) const;
    // The ids the moved records took (old -> new) and where they now are
    // (canonical), but for those that stayed.
    static void recordChanges(const QList<QPair<QString, LibraryTrackSource>>& recordMoves,
        const QSet<QString>& stayed, QHash<QString, QString>& idChanges, QSet<QString>& destinations);
    // Where a user's rename lands a file on the path of a recorded file
    // that does not move on: when the arriving file's record holds nothing
    // of the user's (a converter's temporary copy), it goes, and the record
    // there stays on its file, re-written; else the arriving record takes
    // the place, and the one there either follows its file out of sight
    // (`displaced`: a name swapped through a hidden one) or, its file
    // replaced, goes (`replaced`). Paths before the move.
    struct Landings {
        QStringList replaced;
        QStringList displaced;
    };
    Landings landings(const QHash<QString, QString>& newPathByOldKey, const QHash<QString, QString>& outOfSight) const;
    // The records of the files at `paths` go, with their playlist places and
    // their queue entries, but for the entry that plays or is paused.
    void dropReplaced(const QStringList& paths);
    void dropReplacedRecords(const QStringList& paths);

    Host& m_host;
    PlaybackQueue& m_queue;
    MusicLibraryStore& m_library;
    VeskOperationSlot& m_relinkSlot;
    FileMoveJournal& m_journal;
    // Files out of the scan's sight: the path their records keep -> where
    // the file is.
    QHash<QString, QString> m_outOfSight;
    // What the last user's move written down left out of sight (see
    // movesUnseenAtTheEnd).
    QList<QPair<QString, QString>> m_lastOutOfSight;
    // What was known of those files as they went, by the path each record
    // kept.
    QHash<QString, QString> m_lastOutOfSightIdentities;
    // See vanishedFilesAwaitingASecondLook.
    QStringList m_awaitingSecondLook;
};

} // namespace vesk
