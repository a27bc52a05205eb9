#pragma once

#include "state/queue/QueueModes.h"
#include "state/saved/PlaybackStateWriteGate.h"
#include "state/saved/SavedPlaybackState.h"

#include "core/VeskOperationSlot.h"
#include "core/VeskSaveDelay.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <functional>
#include <optional>

namespace vesk {

class PlaybackQueue;
class ShuffleCycle;
class VeskPreferences;

// Saving the queue and the position for the next launch: the saved-state
// record built from the queue, the debounced save (built on the main thread,
// encoded and written on a background thread), the throttled position save
// and the clearing of both. Every write passes its gate, so only the newest
// request lands; once this is gone, no write still running touches the
// preferences.
//
// Main thread only. The saves run in the slots it is given, which must
// outlive it, as must the preferences.
class PlaybackStatePersistence : public QObject {
public:
    static constexpr int kPlaybackStateSaveDelayMs = 650;
    // While the queue keeps changing, it is still saved at least this often.
    static constexpr int kPlaybackStateLongestSaveWaitMs = 5000;
    static constexpr double kProgressSaveIntervalSeconds = 5.0;

    // What a save reads besides the queue.
    class Host {
    public:
        virtual double progress() const = 0;
        virtual double duration() const = 0;
        virtual float volume() const = 0;
        // Playing, or on the way to it: a track loading (or converting) to
        // play counts, or a quit then would save it as paused.
        virtual bool isPlaying() const = 0;
        virtual bool shuffleMode() const = 0;
        virtual RepeatMode repeatMode() const = 0;
        virtual const ShuffleCycle& shuffleCycle() const = 0;
        // While a restore is pending or being applied, or a launch merge is
        // still to come, what the queue holds must not replace the saved one.
        virtual bool isRestorePending() const = 0;
        virtual bool isRestoringSavedPlaybackState() const = 0;
        virtual bool shouldMergeSavedPlaybackStateAfterCurrentOpen() const = 0;
        // The sequence of the last move of files the queue follows: saved
        // beside it (see FileMoveJournal).
        virtual qint64 appliedFileMoves() const = 0;

    protected:
        ~Host() = default;
    };

    PlaybackStatePersistence(Host& host, PlaybackQueue& queue, VeskPreferences& preferences,
        VeskOperationSlot& saveSlot, VeskOperationSlot& progressSlot, QObject* parent = nullptr);
    ~PlaybackStatePersistence() override;

    // Set while a temporary session (preview, radio, podcast) stands in for
    // the queue, and from termination on: nothing is saved meanwhile.
    bool suppressPlaybackPersistence() const { return m_suppressPlaybackPersistence; }
    void setSuppressPlaybackPersistence(bool suppress) { m_suppressPlaybackPersistence = suppress; }

    // Saves the queue: debounced by kPlaybackStateSaveDelayMs (but no later
    // than kPlaybackStateLongestSaveWaitMs after the first change not yet
    // saved), or at once when `immediate` (termination). Nothing is saved while a restore is
    // pending or applied, or while saving is suppressed. An empty queue
    // clears the saved state only once the queue has taken its place.
    void schedulePlaybackStateSave(bool immediate = false);
    // Saves the queue at once and writes the preferences on this thread,
    // durably; true when the saved state on disk now is the queue's. False,
    // with nothing written, while the queue does not stand for the saved
    // state (a restore pending or a launch merge to come, a temporary
    // session, termination, or the saved queue not restored yet).
    bool savePlaybackStateNow();
    // The same without waiting for the disk: `done` runs on the main thread
    // once the saved state is on disk, told whether it is the queue's.
    void savePlaybackStateInBackground(std::function<void(bool saved)> done);
    // Only puts it in the preferences, for the caller to write to disk with
    // whatever else it saves; whether it is the queue's, as above.
    bool storePlaybackStateNow();
    // Whether the queue stands for the saved state: the restore has put the
    // saved queue back or found none, a save was asked for while the queue
    // held tracks, or the saved state was cleared. Before that, an empty
    // queue is only one not restored yet (a quit in the first moments after
    // launch), and saving it would erase the last run's queue.
    void noteQueueReplacesSavedState() { m_queueReplacesSavedState = true; }
    void clearSavedPlaybackState();
    void clearSavedPlaybackProgress();
    // The saved-state record of the queue as it stands; none when empty.
    std::optional<PersistedPlaybackState> makePersistedPlaybackState();
    // Throttles the position saves to one per 5 s of movement or time.
    void persistProgressIfNeeded(double progressSeconds);
    void savePlaybackProgress();
    // The position is `seconds` as saved just now (a restore put it there):
    // the throttle measures from it.
    void notePersistedProgress(double seconds);
    // Termination: no save still waiting or running lands any more.
    void cancelPendingSaves();

private:
    // Whether a save now would write the queue as the saved state (see
    // savePlaybackStateNow).
    bool queueStandsForSavedState() const;
    void writeSavedValue(const std::optional<QByteArray>& data, const QString& key);

    Host& m_host;
    PlaybackQueue& m_queue;
    VeskPreferences& m_preferences;
    VeskOperationSlot& m_saveSlot;
    VeskOperationSlot& m_progressSlot;
    bool m_suppressPlaybackPersistence = false;
    bool m_queueReplacesSavedState = false;
    double m_lastPersistedProgress = -1;
    std::optional<double> m_lastProgressPersistenceUptime;
    std::shared_ptr<PlaybackStateWriteGate> m_playbackStateWriteGate = std::make_shared<PlaybackStateWriteGate>();
    VeskSaveDelay m_playbackStateSaveDelay{kPlaybackStateSaveDelayMs, kPlaybackStateLongestSaveWaitMs};
    std::shared_ptr<PlaybackStateWriteGate> m_playbackProgressWriteGate = std::make_shared<PlaybackStateWriteGate>();
};

} // namespace vesk
