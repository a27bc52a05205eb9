#pragma once

#include "state/moves/FileMoveJournal.h"
#include "state/queue/QueueModes.h"
#include "state/saved/RestoredQueue.h"
#include "state/saved/SavedPlaybackState.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>

#include <optional>

namespace vesk {

class PlaybackQueue;
class PlaybackStatePersistence;
class VeskPreferences;

// Bringing the saved queue back at launch: the restore reads the saved
// state, decodes it and rebuilds its tracks off the main thread, trusts the
// separately saved position when it is newer and for the same track, and
// then either applies the queue as it was or, after a launch open, puts the
// saved queue in front of what the open queued.
//
// Main thread only. The restore runs in the slot it is given, which must
// outlive it, as must the preferences and the persistence.
class PlaybackStateRestore : public QObject {
public:
    // What the restore reads and changes in its owner besides the queue.
    class Host {
    public:
        virtual bool isScanning() const = 0;
        // The moves of files written down after the saved queue (or
        // position) holding `sequence` was saved, in order: the restore
        // follows them first. And those held for after the start-up
        // recovery: what they move waits for them, as a path awaiting a
        // relink does.
        virtual QList<FileMoveJournalEntry> fileMovesFollowedAfter(qint64 sequence) const = 0;
        virtual QList<FileMoveJournalEntry> heldFileMoves() const = 0;
        virtual bool hasOpensWaitingForScan() const = 0;
        // The opens that waited for the restore start.
        virtual void releaseOpensWaitingForRestore() = 0;
        // `tracks` with the titles the library holds for them.
        virtual QList<Track> withLibraryTitles(QList<Track> tracks) const = 0;
        virtual void noteInLibrary(const QList<Track>& tracks) = 0;
        // The published queue values: each announces its change.
        virtual void setTracksValue(QList<Track> tracks) = 0;
        virtual void setCurrentIndexValue(std::optional<qsizetype> index) = 0;
        virtual void setProgressValue(double seconds) = 0;
        virtual void setDurationValue(double seconds) = 0;
        virtual void tracksDidChange(bool contentChanged, bool availabilityChanged) = 0;
        // The settings a saved state carries (each writes its preference).
        virtual void setVolume(float volume) = 0;
        virtual void setRepeatMode(RepeatMode mode) = 0;
        virtual void setShuffleMode(bool enabled) = 0;
        virtual void restoreShuffleState(const std::optional<QStringList>& savedQueueIDs,
            const std::optional<QStringList>& savedHistoryIDs) = 0;
        // Loads the restored current track `position` seconds into it
        // (after its start time), playing when `autoplay`, and shows its
        // artwork.
        virtual void loadRestoredCurrentTrack(const Track& track, double position, bool autoplay) = 0;
        // No restored track can play: the player stops, no artwork shows.
        virtual void stopWithoutCurrentTrack() = 0;
        // The restored current track's file is missing: the player stops, no
        // artwork shows, and the desktop goes on naming the track, paused
        // `position` seconds into its `duration`, as the window shows it.
        virtual void stopAtMissingCurrentTrack(const Track& track, double position, double duration) = 0;
        virtual void refreshUpcomingTrackPreparation() = 0;

    protected:
        ~Host() = default;
    };

    PlaybackStateRestore(Host& host, PlaybackQueue& queue, VeskPreferences& preferences,
        PlaybackStatePersistence& persistence, VeskOperationSlot& restoreSlot, QObject* parent = nullptr);

    // True while a restored queue is being put in place.
    bool isRestoringSavedPlaybackState() const { return m_isRestoringSavedPlaybackState; }
    void setRestoringSavedPlaybackState(bool restoring) { m_isRestoringSavedPlaybackState = restoring; }
    bool isRestorePending() const { return m_isRestoringSavedPlaybackState || m_restoreSlot.isRunning(); }
    bool didAttemptRestoreSavedPlaybackState() const { return m_didAttemptRestoreSavedPlaybackState; }
    bool shouldMergeSavedPlaybackStateAfterCurrentOpen() const { return m_shouldMergeSavedPlaybackStateAfterCurrentOpen; }
    // The launch merge not started yet no longer comes (clearing, termination).
    void cancelDeferredMerge() { m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false; }
    // Paths that moves not followed yet (an organization or its undo, killed
    // before the records and the saved queue followed them) will change,
    // old and new alike: the restore reads them on its thread with the
    // saved state and notes no library record for a restored track at one
    // of them, since the relink that follows would find that record in its
    // way (a track at an old path would keep it, and the library would hold
    // a blank record beside the moved one).
    void setPathsAwaitingRelink(std::function<QStringList()> paths) { m_pathsAwaitingRelink = std::move(paths); }
    // A restored current track whose file is missing (moved while Vesk was
    // closed, or at a path awaiting a relink: a quit or a kill while a run
    // moved it) keeps the saved position and length on show, and so in what
    // is saved, until a relink loads it there. True while that track is
    // still the current one, missing, and was playing at a path awaiting a
    // relink: a save meanwhile keeps it playing.
    bool currentAwaitsRelinkToPlay() const;
    // Whether the track the relink moved from `oldID` to `track` is that
    // current track, and whether the relink plays it; the wait ends here.
    std::optional<bool> takeCurrentAwaitingRelink(const QString& oldID, const Track& track);
    // That track was followed to where its file is not either (old id ->
    // new id): it waits on there for the move that brings it to its file.
    void followCurrentAwaitingRelink(const QHash<QString, QString>& idChanges);

    // Reads, decodes and rebuilds the saved queue off the main thread, then
    // applies it (or, `merging`, puts it in front of what a launch open
    // queued).
    void scheduleRestoreSavedPlaybackState(bool merging);
    void markSavedStateMergeAfterLaunchOpen();
    // Once the launch open has ended (and no open waits for a scan), puts
    // the saved queue in front of what it queued.
    void startDeferredMergeIfDue();
    PersistedPlaybackState stateWithSavedProgress(PersistedPlaybackState state);
    void applyRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored);
    void mergeRestoredPlaybackState(const PersistedPlaybackState& state, RestoredQueue restored);

private:
    // Follows in `state` the moves written down after `movesHeld` (the last
    // it holds), and answers the last it holds now.
    qint64 followMovesAfter(PersistedPlaybackState& state, qint64 movesHeld) const;
    // Rebuilds `saved` off the main thread and puts it in place, once it
    // holds every move written down meanwhile.
    void rebuildAndApply(VeskOperationSlot::Ticket ticket, bool merging, PersistedPlaybackState saved,
        TrackMetadataCache titles, qint64 movesHeld);
    void applyRestoredSettings(const PersistedPlaybackState& state);
    // Notes `tracks` in the library, but for those awaiting a relink.
    void noteInLibrary(const QList<Track>& tracks);

    Host& m_host;
    PlaybackQueue& m_queue;
    VeskPreferences& m_preferences;
    PlaybackStatePersistence& m_persistence;
    VeskOperationSlot& m_restoreSlot;
    bool m_isRestoringSavedPlaybackState = false;
    bool m_didAttemptRestoreSavedPlaybackState = false;
    bool m_shouldMergeSavedPlaybackStateAfterCurrentOpen = false;
    std::function<QStringList()> m_pathsAwaitingRelink;
    // What it gave for the restore being applied (canonical forms).
    QSet<QString> m_restoredPathsAwaitingRelink;
    // The restored current track that waits for its relink (its id as
    // restored), and whether the relink plays it.
    struct CurrentAwaitingRelink {
        QString id;
        bool playing = false;
    };
    std::optional<CurrentAwaitingRelink> m_currentAwaitingRelink;
};

} // namespace vesk
