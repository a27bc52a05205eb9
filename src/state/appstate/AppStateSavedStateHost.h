/*
 * Joins saving and restoring to the state through one object that serves both interfaces. A save
 * reads the playback values from the transport, the modes and volume from the settings and the
 * shuffle cycle from the navigation, so it records what they hold at that moment. A restore writes
 * the queue and playback values back through the setters, then ends by loading the current track
 * or stopping. The object keeps no values of its own, so both sides see the same live state.
 */
#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// What the saved-state parts read and change in the state: the playback
// values a save records, the restore's progress, and the queue steps a
// restore takes.
class AppState::SavedStateHost final : public PlaybackStatePersistence::Host, public PlaybackStateRestore::Host {
public:
    // Keeps only a reference, so the state must outlive this host.
    explicit SavedStateHost(AppState& state)
        : m_state(state)
    {
    }

    // PlaybackStatePersistence::Host
    double progress() const override { return m_state.m_transport->progress(); }
    double duration() const override { return m_state.m_transport->duration(); }
    float volume() const override { return m_state.m_settings.volume(); }
    bool isPlaying() const override;
    bool shuffleMode() const override { return m_state.m_settings.shuffleMode(); }
    RepeatMode repeatMode() const override { return m_state.m_settings.repeatMode(); }
    // Hands out a reference to the navigation's own cycle, not a copy; it changes as the
    // navigation does.
    const ShuffleCycle& shuffleCycle() const override { return m_state.m_navigation.shuffleCycle(); }
    bool isRestorePending() const override { return m_state.isRestorePending(); }
    bool isRestoringSavedPlaybackState() const override { return m_state.m_playbackStateRestore.isRestoringSavedPlaybackState(); }
    bool shouldMergeSavedPlaybackStateAfterCurrentOpen() const override
    {
        return m_state.m_playbackStateRestore.shouldMergeSavedPlaybackStateAfterCurrentOpen();
    }
    qint64 appliedFileMoves() const override { return m_state.m_fileMoves->relinking().appliedFileMoves(); }

    // PlaybackStateRestore::Host
    bool isScanning() const override { return m_state.isScanning(); }
    QList<FileMoveJournalEntry> fileMovesFollowedAfter(qint64 sequence) const override
    {
        return m_state.m_fileMoves->relinking().movesFollowedAfter(sequence);
    }
    QList<FileMoveJournalEntry> heldFileMoves() const override { return m_state.m_fileMoves->relinking().heldMoves(); }
    // Looks only at the opens held for a scan; those held for the restore are let go through the
    // call below.
    bool hasOpensWaitingForScan() const override { return !m_state.m_queueIntake->intakeGate().afterScan.isEmpty(); }
    // The opens that waited go first, then the watched-folder paths that were left held.
    void releaseOpensWaitingForRestore() override
    {
        m_state.m_queueIntake->releaseOpensWaitingForRestore();
        m_state.openWatchedFolderPathsLeftHeld();
    }
    QList<Track> withLibraryTitles(QList<Track> tracks) const override
    {
        return m_state.m_queueIntake->withLibraryTitles(std::move(tracks));
    }
    void noteInLibrary(const QList<Track>& tracks) override { m_state.m_queueIntake->noteInLibrary(tracks); }
    void setTracksValue(QList<Track> tracks) override { m_state.setTracksValue(std::move(tracks)); }
    void setCurrentIndexValue(std::optional<qsizetype> index) override { m_state.setCurrentIndexValue(index); }
    // Progress and duration go straight to the transport, while volume, repeat and shuffle below
    // take the state's own setters.
    void setProgressValue(double seconds) override { m_state.m_transport->setProgressValue(seconds); }
    void setDurationValue(double seconds) override { m_state.m_transport->setDurationValue(seconds); }
    void tracksDidChange(bool contentChanged, bool availabilityChanged) override
    {
        m_state.m_transport->tracksDidChange(contentChanged, availabilityChanged);
    }
    void setVolume(float volume) override { m_state.setVolume(volume); }
    void setRepeatMode(RepeatMode mode) override { m_state.setRepeatMode(mode); }
    void setShuffleMode(bool enabled) override { m_state.setShuffleMode(enabled); }
    void restoreShuffleState(const std::optional<QStringList>& savedQueueIDs,
        const std::optional<QStringList>& savedHistoryIDs) override
    {
        m_state.m_navigation.restoreShuffleState(savedQueueIDs, savedHistoryIDs);
    }
    // The position counts from the start of the track, not of the file: the start of a segment is
    // added when loading, so a caller must not add it first.
    void loadRestoredCurrentTrack(const Track& track, double position, bool autoplay) override;
    void stopWithoutCurrentTrack() override;
    void stopAtMissingCurrentTrack(const Track& track, double position, double duration) override;
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }

private:
    AppState& m_state;
};

} // namespace vesk
