#pragma once

#include "state/appstate/AppState.h"
#include "state/saved/FileMoves.h"

namespace vesk {

// The state as the moves of files and their relinking see it.
class AppState::RelinkHost final : public FileMoves::Host {
public:
    explicit RelinkHost(AppState& state)
        : m_state(state)
    {
    }

    void setErrorMessage(const std::optional<QString>& message) override { m_state.setErrorMessage(message); }
    void setScanning(bool scanning, const QString& status) override { m_state.m_queueIntake->setScanning(scanning, status); }
    void finishScanningOperation() override { m_state.m_queueIntake->finishScanningOperation(); }
    void followRelinkedTracks(const QHash<QString, QString>& idChanges, const QList<TrackMetadata>& titleEntries,
        const std::optional<Track>& relinkedCurrent) override;
    void removeQueueTracks(const QSet<qsizetype>& offsets) override { m_state.removeTracks(offsets); }
    QList<PreviewQueueSnapshot*> setAsideQueues() override { return m_state.m_sessions->setAsideQueues(); }
    void fileMovesFollowed() override { m_state.m_fileMoves->saveFileMovesSoon(); }
    void currentEntryTakenOver(const Track& track) override;

    // FileMoves::Host
    const QSet<QString>& favoriteTrackIDs() const override { return m_state.favoriteTrackIDs(); }
    void setFavoriteTrackIDs(const QSet<QString>& ids) override { m_state.setFavoriteTrackIDs(ids); }
    bool isPendingUpNext(const QString& trackID) const override { return m_state.isPendingUpNext(trackID); }
    void queueEntriesMarkedMissing() override;

private:
    // Favourites and Up Next follow tracks whose ids changed (old -> new).
    void followChangedTrackIDs(const QHash<QString, QString>& idChanges);
    // Loads the relinked current track again without playing, through
    // conversion where the engine needs it; nothing while the player still
    // has the file it loaded open.
    void reloadRelinkedCurrentTrack(const Track& track);

    AppState& m_state;
};

} // namespace vesk
