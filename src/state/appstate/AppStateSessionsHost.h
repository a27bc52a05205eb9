/*
 * Passes calls from the temporary sessions on to AppState and to its queue, transport, intake,
 * player and playback persistence. The sessions thus work against the Host interface and need no
 * access to AppState's own members. The adapter holds nothing but a reference, so each answer
 * reflects the state at the moment of the call. Most calls are plain one-line forwards; those that
 * start playback differ in how much of the usual track start they go through.
 */
#pragma once

#include "state/appstate/AppState.h"

#include "playback/PlayerEngine.h"

namespace vesk {

// The queue, player and intake as the temporary sessions see them.
class AppState::SessionsHost final : public TemporarySessions::Host {
public:
    // Only binds the reference and calls nothing on the state, so it does not depend on the
    // state's members being ready yet.
    explicit SessionsHost(AppState& state)
        : m_state(state)
    {
    }

    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    bool isPlaylistOperationRunning() const override { return m_state.isPlaylistOperationRunning(); }
    void setScanning(bool scanning, const QString& status) override { m_state.m_queueIntake->setScanning(scanning, status); }
    bool didPrepareForTermination() const override { return m_state.didPrepareForTermination(); }
    std::optional<Track> currentTrack() const override { return m_state.currentTrack(); }
    PreviewQueueSnapshot snapshotOfQueue() const override;
    void showQueue(const PreviewQueueSnapshot& queue) override;
    bool isQueueEmpty() const override { return m_state.m_queue.isEmpty(); }
    void clearCurrentTrack() override;
    void appendToQueue(const QList<Track>& tracks, const QStringList& trackPaths) override;
    // Passes true for both flags, reporting the entries and their availability as changed.
    void queueDidChange() override { m_state.m_transport->tracksDidChange(true, true); }
    void resetShuffleQueue() override { m_state.resetShuffleQueue(); }
    void setIsPlaying(bool playing) override { m_state.m_transport->setIsPlayingValue(playing); }
    void resetCurrentArtwork() override { m_state.resetCurrentArtwork(); }
    void stopPlayer() override { m_state.m_player.stop(); }
    void stopAtMissingCurrentTrack(const Track& track, double position, double duration) override
    {
        m_state.stopAtMissingCurrentTrack(track, position, duration);
    }
    // Goes straight to the engine with autoplay, offset 0 and volume 1.0, so no start time or
    // custom volume from a library record applies to a stream.
    void playStream(const Track& track) override { m_state.m_player.play(track, true, 0, 1.0f); }
    // Unlike playStream, this takes the ordinary route of playTrack, with autoplay and recording
    // in the shuffle history.
    void playFirstTrack() override { m_state.playTrack(0, true, true); }
    std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const override;
    void resumeTrack(const Track& track, bool autoplay, double startSeconds,
        const std::optional<LibraryTrackRecord>& record) override;
    void setSuppressPlaybackPersistence(bool suppress) override { m_state.m_playbackStatePersistence.setSuppressPlaybackPersistence(suppress); }
    void schedulePlaybackStateSave() override { m_state.schedulePlaybackStateSave(); }
    void refreshUpcomingTrackPreparation() override { m_state.refreshUpcomingTrackPreparation(); }
    QList<QUrl> openRequestURLs(const QList<QUrl>& urls) const override;
    void scanPreview(const QList<QUrl>& urls, const VeskOperationSlot::Ticket& ticket,
        std::function<void(OpenScanBatch)> onBatch) override;
    void releaseOpensWaitingForScan() override { m_state.m_queueIntake->releaseOpensWaitingForScan(); }

private:
    // Not owned; the state must outlive this host.
    AppState& m_state;
};

} // namespace vesk
