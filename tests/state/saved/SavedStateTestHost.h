/*
 * Lets the saving and restoring of playback run without a player or a library. The host implements
 * both interfaces at once: getters return plain fields that a test sets, setters write to those
 * fields or to the shared queue, and larger actions add their name to a list of steps.
 * SavedStateParts builds the whole set and then hands the host a pointer to the restore, so that
 * the host can pass on that part's own flags.
 */
#pragma once

#include "state/queue/PlaybackQueue.h"
#include "state/queue/ShuffleCycle.h"
#include "state/saved/PlaybackStatePersistence.h"
#include "state/saved/PlaybackStateRestore.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <QStringList>

#include <memory>

namespace vesk::test {

// Stands in for the state around the saved-state parts: playback values a
// test sets, a queue the restore's steps change, and the steps it took, by
// name, in order.
class SavedStateTestHost : public PlaybackStatePersistence::Host, public PlaybackStateRestore::Host {
public:
    // Keeps a reference, so the queue has to outlive the host.
    explicit SavedStateTestHost(PlaybackQueue& queue)
        : m_queue(queue)
    {
    }

    double progressValue = 0;
    double durationValue = 0;
    float volumeValue = 1;
    bool playing = false;
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    ShuffleCycle cycle;
    // Lets a test claim a pending restore without starting one; isRestorePending also asks the
    // real restore part.
    bool restorePending = false;
    bool scanning = false;
    bool opensWaitForScan = false;
    QStringList steps;
    // The position and autoplay of the last loadRestoredCurrentTrack.
    std::optional<std::pair<double, bool>> loaded;

    double progress() const override { return progressValue; }
    double duration() const override { return durationValue; }
    float volume() const override { return volumeValue; }
    bool isPlaying() const override { return playing; }
    bool shuffleMode() const override { return shuffle; }
    RepeatMode repeatMode() const override { return repeat; }
    const ShuffleCycle& shuffleCycle() const override { return cycle; }
    bool isRestorePending() const override { return restorePending || (restore && restore->isRestorePending()); }
    bool isRestoringSavedPlaybackState() const override { return restore && restore->isRestoringSavedPlaybackState(); }
    // The move journal is empty here: zero moves applied, and none to follow or held back.
    qint64 appliedFileMoves() const override { return 0; }
    QList<FileMoveJournalEntry> fileMovesFollowedAfter(qint64) const override { return {}; }
    QList<FileMoveJournalEntry> heldFileMoves() const override { return {}; }
    bool shouldMergeSavedPlaybackStateAfterCurrentOpen() const override
    {
        return restore && restore->shouldMergeSavedPlaybackStateAfterCurrentOpen();
    }

    bool isScanning() const override { return scanning; }
    bool hasOpensWaitingForScan() const override { return opensWaitForScan; }
    void releaseOpensWaitingForRestore() override { steps.append(QStringLiteral("release")); }
    QList<Track> withLibraryTitles(QList<Track> tracks) const override { return tracks; }
    void noteInLibrary(const QList<Track>&) override { steps.append(QStringLiteral("note")); }
    // Changes the queue without adding a step; it is tracksDidChange that puts "tracks" in the
    // list.
    void setTracksValue(QList<Track> tracks) override { m_queue.setTracks(std::move(tracks)); }
    void setCurrentIndexValue(std::optional<qsizetype> index) override { m_queue.setCurrentIndex(index); }
    void setProgressValue(double seconds) override { progressValue = seconds; }
    void setDurationValue(double seconds) override { durationValue = seconds; }
    void tracksDidChange(bool, bool) override { steps.append(QStringLiteral("tracks")); }
    void setVolume(float volume) override { volumeValue = volume; }
    void setRepeatMode(RepeatMode mode) override { repeat = mode; }
    void setShuffleMode(bool enabled) override { shuffle = enabled; }
    // The IDs are ignored: a test sees that the call came and when, not what it carried.
    void restoreShuffleState(const std::optional<QStringList>&, const std::optional<QStringList>&) override
    {
        steps.append(QStringLiteral("shuffle"));
    }
    void loadRestoredCurrentTrack(const Track&, double position, bool autoplay) override
    {
        steps.append(QStringLiteral("load"));
        loaded = std::pair(position, autoplay);
    }
    // The player's stops report no position and no length, as the real one's do.
    void stopWithoutCurrentTrack() override
    {
        steps.append(QStringLiteral("stop"));
        progressValue = durationValue = 0;
    }
    void stopAtMissingCurrentTrack(const Track&, double, double) override
    {
        steps.append(QStringLiteral("stop missing"));
        // A restore that wants the old place and length on show has to set them after the stop, or
        // these zeroes wipe them out.
        progressValue = durationValue = 0;
    }
    void refreshUpcomingTrackPreparation() override { steps.append(QStringLiteral("upcoming")); }

    // Null until SavedStateParts sets it, so the getters above check it before use; a flag that
    // comes from it alone then reads false.
    PlaybackStateRestore* restore = nullptr;

private:
    PlaybackQueue& m_queue;
};

// The two parts over scratch preferences, their own slots and the test host.
struct SavedStateParts {
    // Members are built in the order they are declared and destroyed in reverse, so this order
    // matters: the folder before the preferences, the queue before the host, and the slots and
    // persistence before the parts that take them.
    QString folder = makeScratchFolder(QStringLiteral("saved"));
    VeskPreferences preferences{folder + QStringLiteral("/preferences.json")};
    PlaybackQueue queue;
    SavedStateTestHost host{queue};
    VeskOperationSlot saveSlot;
    VeskOperationSlot progressSlot;
    VeskOperationSlot restoreSlot;
    PlaybackStatePersistence persistence{host, queue, preferences, saveSlot, progressSlot};
    PlaybackStateRestore restore{host, queue, preferences, persistence, restoreSlot};

    // The host and the restore refer to each other, so the link back is made once both are built.
    SavedStateParts() { host.restore = &restore; }
};

} // namespace vesk::test
