#pragma once

#include "state/appstate/AppState.h"

namespace vesk {

// The state as the library interchange sees it: the scanning flag, the
// error line, the opens waiting for a scan, the queue and the favourites,
// and the queue intake's scan for the import's files.
class AppState::LibraryInterchangeHost final : public LibraryInterchange::Host {
public:
    explicit LibraryInterchangeHost(AppState& state)
        : m_state(state)
    {
    }

    bool didPrepareForTermination() const override { return m_state.didPrepareForTermination(); }
    bool isPlaylistOperationRunning() const override { return m_state.isPlaylistOperationRunning(); }
    bool isScanning() const override { return m_state.isScanning(); }
    void setScanning(bool scanning, const QString& status) override { m_state.setScanning(scanning, status); }
    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void releaseOpensWaitingForScan() override { m_state.releaseOpensWaitingForScan(); }
    const QSet<QString>& favoriteTrackIDs() const override { return m_state.favoriteTrackIDs(); }
    const QList<Track>& queueTracks() const override { return m_state.tracks(); }
    void scanLibraryImportFiles(const QList<QUrl>& locations, std::stop_token stop,
        OpenScanBatchHandler onBatch) override;

private:
    AppState& m_state;
};

} // namespace vesk
