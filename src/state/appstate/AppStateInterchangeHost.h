#pragma once

#include "state/appstate/AppState.h"
#include "state/preparedaudio/PreparedAudioPlayback.h"

namespace vesk {

// The state as the library interchange and the queue's record edits see it:
// the scanning flag, the error line, the opens waiting for a scan, the queue
// and the favourites, the queue intake's scan for the import's files, and
// the player's position and current track.
class AppState::InterchangeHost final : public LibraryInterchange::Host, public QueueLibraryRecords::Host {
public:
    explicit InterchangeHost(AppState& state)
        : m_state(state)
    {
    }

    bool didPrepareForTermination() const override { return m_state.didPrepareForTermination(); }
    bool isPlaylistOperationRunning() const override { return m_state.isPlaylistOperationRunning(); }
    bool isScanning() const override { return m_state.isScanning(); }
    void setScanning(bool scanning, const QString& status) override { m_state.m_queueIntake->setScanning(scanning, status); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void releaseOpensWaitingForScan() override { m_state.m_queueIntake->releaseOpensWaitingForScan(); }
    const QSet<QString>& favoriteTrackIDs() const override { return m_state.favoriteTrackIDs(); }
    const QList<Track>& queueTracks() const override { return m_state.tracks(); }
    void scanLibraryImportFiles(const QList<QUrl>& locations, std::stop_token stop,
        OpenScanBatchHandler onBatch) override;

    float trackVolume(const std::optional<LibraryTrackRecord>& record) const override
    {
        return QueueTransport::trackVolume(record);
    }
    double progress() const override { return m_state.progress(); }
    bool isPlaying() const override { return m_state.isPlaying(); }
    void queueTitlesChanged() override;
    void enqueueEditedTrackMetadata(const QList<TrackMetadata>& metadata) override
    {
        m_state.m_editedTitles.enqueue(metadata);
    }
    void loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume) override
    {
        m_state.m_preparedAudio->loadCurrentTrack(track, autoplay, startSeconds, volume);
    }

private:
    AppState& m_state;
};

} // namespace vesk
