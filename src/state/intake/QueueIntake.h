#pragma once

#include "state/intake/IntakeGate.h"
#include "state/intake/OpenScanBatch.h"
#include "state/sessions/PreviewQueueSnapshot.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"
#include "library/LibraryTrackRecordView.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vesk {

struct VeskCueSheet;

class MusicLibraryStore;
class PlaybackQueue;

// How files, folders, playlists, CUE sheets and library selections get into
// the queue: the gate every open request passes (it waits for the restore
// or the running scan), the background scan, and the main-thread half that
// puts each batch into the queue, decides about playback and releases the
// opens that waited. It owns the scanning flag and status every long queue
// operation shows. Main thread only.
class QueueIntake : public QObject {
    Q_OBJECT

public:
    // Where an open request comes from: a watched folder's request never
    // cancels a library selection or CUE queue build; it waits behind it.
    // No one asked for it, so finding nothing to add is not reported. Nor
    // does it end a temporary session: the files it finds join the queue
    // the session holds aside. It adds only files the library has no
    // record of.
    enum class OpenOrigin { request, watchedFolder };
    static constexpr qsizetype kMaxOpenURLs = 100'000;
    inline static const QString kNoValidPathMessage = QStringLiteral("No valid local file or folder path was provided.");
    inline static const QString kNoCompatibleAudioMessage = QStringLiteral("No compatible audio file found.");
    inline static const QString kAlreadyQueuedMessage = QStringLiteral("Those tracks are already in the playlist.");
    inline static const QString kSelectionUnavailableMessage =
        QStringLiteral("None of the selected library tracks is currently available at its saved path.");
    inline static const QString kSelectionWaitMessage = QStringLiteral(
        "Please wait for the current playlist operation to finish before loading the selected library tracks.");
    inline static const QString kCueQueueWaitMessage =
        QStringLiteral("Please wait for the current playlist operation to finish before loading the CUE sheet.");
    // What the user hears when the library, at its bound, leaves out tracks
    // that are queued.
    static QString libraryFullMessage();

    // What the intake reads and asks of the queue's owner.
    class Host {
    public:
        virtual bool didPrepareForTermination() const = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        virtual qint64 playlistRevision() const = 0;
        virtual const QSet<QString>& favoriteTrackIDs() const = 0;
        // Whether the track waits in Up Next.
        virtual bool isPendingUpNext(const QString& trackID) const = 0;
        // The saved-state restore: whether it is still to be applied, and
        // the merge of the saved queue that waits for the launch open.
        virtual bool isRestorePending() const = 0;
        virtual void startDeferredMergeIfDue() = 0;
        // Ends the preview, radio and podcast sessions without playing.
        virtual void endTemporarySessions() = 0;
        // The user's queue while a temporary session plays in its place, to
        // be added to where it stands; none outside a session.
        virtual PreviewQueueSnapshot* queueHeldAside() = 0;
        // The queue's published values and the steps that follow a change.
        virtual void setTracksValue(QList<Track> tracks) = 0;
        virtual void setCurrentIndexValue(std::optional<qsizetype> index) = 0;
        virtual void setProgressValue(double seconds) = 0;
        virtual void setDurationValue(double seconds) = 0;
        // Announces that the queue's track list was changed in place.
        virtual void announceTracksChanged() = 0;
        virtual void tracksDidChange(bool contentChanged, bool availabilityChanged) = 0;
        virtual void resetCurrentArtwork() = 0;
        virtual void resetShuffleQueue() = 0;
        virtual void refreshUpcomingTrackPreparation() = 0;
        virtual void schedulePlaybackStateSave(bool immediate) = 0;
        virtual void playTrack(qsizetype index) = 0;
        virtual void stopPlayer() = 0;
        // The current track's file is back: loads it where it was, without
        // starting it, unless the player still has the file it loaded open.
        virtual void reloadAvailableCurrentTrack(const Track& track) = 0;
        // The movers that hold the watched folders' batches back while they
        // move files and have their records follow (the library organizer,
        // its undo): a mark taken as a watched folder's open starts, and
        // whether one began since that mark or still holds the batches.
        virtual quint64 watchedFolderMoversMark() const = 0;
        virtual bool watchedFolderMoversWorkedSince(quint64 mark) const = 0;
        // Opens the watched folders' paths `urls` again once the movers are
        // done, as a batch of what appeared there.
        virtual void reopenWatchedFolderPathsAfterMovers(const QList<QUrl>& urls) = 0;

    protected:
        ~Host() = default;
    };

    // The operation slots the intake runs in or stops: the open, the library
    // selection's preflight and the CUE queue build run in theirs; an open
    // that starts cancels the restore.
    struct Slots {
        VeskOperationSlot& open;
        VeskOperationSlot& librarySelectionPreflight;
        VeskOperationSlot& cueQueueBuild;
        VeskOperationSlot& restorePlaybackState;
    };

    // The slots, the queue and the library must outlive the intake.
    QueueIntake(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, Slots slots,
        QObject* parent = nullptr);

    bool isScanning() const { return m_isScanning; }
    QString scanStatus() const { return m_scanStatus; }
    void setScanning(bool scanning, const QString& status);
    const IntakeGate& intakeGate() const { return m_gate; }

    // Adds files, folders and playlists to the queue through a background
    // scan, or makes the request wait for the restore or the running scan.
    void openURLs(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack,
        OpenOrigin origin = OpenOrigin::request);
    // Every operation that set the scanning flag (an import, a preview's
    // scan, a library selection, a relinking) calls this when it ends,
    // whether it succeeded, failed or was cancelled: the flag and status are
    // cleared and the opens that waited for it start.
    void finishScanningOperation();
    void releaseOpensWaitingForScan();
    // The restore calls this when it ends.
    void releaseOpensWaitingForRestore();
    // Forgets the opens that wait (clearing, termination).
    void dropWaitingOpens();
    void dropOpensWaitingForRestore();
    // What the watched folders asked to open that has not been read to its
    // end: the running open's files and folders when they asked for it, and
    // what waits that only they told of. At a quit it is read again at the
    // next start.
    QList<QUrl> unfinishedWatchedFolderOpens() const;

    // The whole files that watched folders' opens added and no one opened
    // since, which a CUE sheet that comes to a watched folder replaces in
    // the queue: those the queue (or the queue a session holds aside)
    // holds, in its order, or all of them; kept across a restart.
    QStringList wholeFilesFromWatchedFolders(bool queuedOnly) const;
    void rememberWholeFilesFromWatchedFolders(const QStringList& paths);

    // Queue tracks take the titles their library records have.
    QList<Track> withLibraryTitles(QList<Track> tracks) const;
    // Gives the tracks library records. A library at its bound takes no new
    // ones; the first time that leaves queued tracks out, the user is told,
    // and again only after the library had room once more.
    void noteInLibrary(const QList<Track>& tracks);

    // Opens library records in the queue: plain records through the intake
    // gate once their files are found, CUE segments directly as tracks
    // (QueueIntakeLibrarySelection.cpp). The records are looked at on a
    // pool thread, never here: a quarter of a million of them take seconds.
    // A selection opened while one is still looked at replaces it. Answers
    // the id of that look, for stopLibrarySelection (none for no records).
    QUuid openLibrarySelection(LibraryTrackRecordView records, bool replacingQueue, bool playFirstTrack);
    QUuid openLibrarySelection(const QList<LibraryTrackRecord>& records, bool replacingQueue, bool playFirstTrack);
    // Drops the selection `id` while its records are still looked at; once
    // it has gone on to the queue, or another selection replaced it, this
    // changes nothing.
    void stopLibrarySelection(const QUuid& id);

    // Builds the sheet's AUDIO tracks in the background, then replaces the
    // queue with them or adds them (QueueIntakeCueSheets.cpp).
    void loadCueSheetQueue(const VeskCueSheet& sheet, bool replacingQueue, bool playFirstTrack);

Q_SIGNALS:
    void isScanningChanged();
    void scanStatusChanged();

private:
    // The gate of openURLs for URLs already cleaned.
    void openCleanedURLs(const QList<QUrl>& cleaned, bool replacingQueue, bool playFirstTrack, bool waitsForQueueBuild,
        OpenOrigin origin = OpenOrigin::request);
    void startOpen(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, OpenOrigin origin);
    // Puts one batch of the open `operationID` into the queue; a batch of an
    // open that is no longer current changes nothing.
    void addScannedTracks(OpenScanBatch batch, const QUuid& operationID, bool replacingQueue, bool playFirstTrack);
    // What a watched folder's open finds joins the queue only when it is new
    // to the library: whether a file the library knows is queued is the
    // user's choice, which a move, a rewrite or a rescan of its folder does
    // not undo (its entry, if any, followed it). Drops the others from
    // `tracks` and `ids`.
    void keepTracksNewToLibrary(QList<Track>& tracks, QStringList& ids) const;
    bool refreshAvailability(const QStringList& alreadyQueuedPaths);
    // The same for the queue a session holds aside.
    static void refreshAvailability(PreviewQueueSnapshot& held, const QStringList& alreadyQueuedPaths);
    void finishOpen(const OpenScanBatch& batch, bool playFirstTrack, bool availabilityChanged);
    // Gives up a watched folder's open whose scan read the folders while a
    // mover was at work, and has its files and folders opened again after.
    void reopenAfterMovers();
    void releaseWaitingOpens(WaitingOpenList& list);
    // Replaces the queue with `tracks` or appends those not queued yet;
    // answers the index to play.
    std::optional<qsizetype> putTracksInQueue(const QList<Track>& tracks, bool replacingQueue);
    // A selection holding CUE segments: its tracks are built aside and
    // applied under the open's own id.
    void openLibrarySegments(QList<LibraryTrackRecord> records, bool replacingQueue, bool playFirstTrack);
    void applyLibrarySelectionTracks(QList<Track> tracks, const QUuid& operationID, bool replacingQueue,
        bool playFirstTrack);
    // The apply step's part for CUE sheets that come to a watched folder
    // (QueueIntakeSheetImages.cpp): the segments of `tracks` whose audio
    // file a watched folder's open added whole, as an entry that holds
    // nothing of the user's and is not the current one, take that entry's
    // place in the queue shown, or in `held` when the open joins the queue
    // a session holds aside, and its record goes. Answers the segments so
    // placed and takes them out of `tracks` and `ids`; remembers the whole
    // files that a watched folder's open adds.
    QList<Track> placeSheetTracksOverImages(QList<Track>& tracks, QStringList& ids, PreviewQueueSnapshot* held);
    // No play, rating, edit, favourite mark, playlist place or Up Next entry.
    bool holdsNothingOfTheUser(const QString& wholeFileID) const;
    // Ends a temporary session, notes the tracks in the library and puts
    // them into the queue (added ones only when not queued yet).
    void enqueuePreparedTracks(const QList<Track>& tracks, bool replacingQueue, bool playFirstTrack);

    Host& m_host;
    PlaybackQueue& m_queue;
    MusicLibraryStore& m_library;
    Slots m_slots;
    IntakeGate m_gate;
    bool m_isScanning = false;
    QString m_scanStatus;
    // Where the running open came from.
    OpenOrigin m_openOrigin = OpenOrigin::request;
    // The running open's files and folders while it comes from the watched
    // folders and is not finished.
    QList<QUrl> m_watchedFolderOpenURLs;
    // The movers' mark as the running watched folder's open started.
    quint64 m_openMoversMark = 0;
    // Whole files that watched folders' opens put into the queue; a file
    // the user opens again becomes the user's.
    QSet<QString> m_wholeFilesFromWatchedFolders;
    // The running open adds to the queue a session holds aside, not to the
    // queue shown.
    bool m_openJoinsHeldQueue = false;
    // The user heard that the library is full, and it has had no room since.
    bool m_toldLibraryFull = false;
};

} // namespace vesk
