#include "state/appstate/AppStateIntakeHost.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

namespace vesk {

bool AppState::IntakeHost::didPrepareForTermination() const
{
    return m_state.didPrepareForTermination();
}

void AppState::IntakeHost::setErrorMessage(const std::optional<QString>& message)
{
    m_state.setErrorMessage(message);
}

qint64 AppState::IntakeHost::playlistRevision() const
{
    return m_state.playlistRevision();
}

const QSet<QString>& AppState::IntakeHost::favoriteTrackIDs() const
{
    return m_state.favoriteTrackIDs();
}

bool AppState::IntakeHost::isPendingUpNext(const QString& trackID) const
{
    return m_state.isPendingUpNext(trackID);
}

bool AppState::IntakeHost::isRestorePending() const
{
    return m_state.isRestorePending();
}

void AppState::IntakeHost::startDeferredMergeIfDue()
{
    m_state.m_playbackStateRestore.startDeferredMergeIfDue();
}

void AppState::IntakeHost::endTemporarySessions()
{
    m_state.m_sessions->endTemporarySessions();
}

PreviewQueueSnapshot* AppState::IntakeHost::queueHeldAside()
{
    return m_state.m_sessions->queueHeldAside();
}

void AppState::IntakeHost::setTracksValue(QList<Track> tracks)
{
    m_state.setTracksValue(std::move(tracks));
}

void AppState::IntakeHost::setCurrentIndexValue(std::optional<qsizetype> index)
{
    m_state.setCurrentIndexValue(index);
}

void AppState::IntakeHost::setProgressValue(double seconds)
{
    m_state.m_transport->setProgressValue(seconds);
}

void AppState::IntakeHost::setDurationValue(double seconds)
{
    m_state.m_transport->setDurationValue(seconds);
}

void AppState::IntakeHost::announceTracksChanged()
{
    Q_EMIT m_state.tracksChanged();
}

void AppState::IntakeHost::tracksDidChange(bool contentChanged, bool availabilityChanged)
{
    m_state.m_transport->tracksDidChange(contentChanged, availabilityChanged);
}

void AppState::IntakeHost::resetCurrentArtwork()
{
    m_state.resetCurrentArtwork();
}

void AppState::IntakeHost::resetShuffleQueue()
{
    m_state.resetShuffleQueue();
}

void AppState::IntakeHost::refreshUpcomingTrackPreparation()
{
    m_state.refreshUpcomingTrackPreparation();
}

void AppState::IntakeHost::schedulePlaybackStateSave(bool immediate)
{
    m_state.schedulePlaybackStateSave(immediate);
}

void AppState::IntakeHost::playTrack(qsizetype index)
{
    m_state.playTrack(index);
}

void AppState::IntakeHost::stopPlayer()
{
    m_state.m_player.stop();
}

void AppState::IntakeHost::openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin)
{
    m_state.m_queueIntake->openURLs(urls, false, false, origin);
}

QStringList AppState::IntakeHost::watchedFolderPaths() const
{
    return m_state.watchedFolderPaths();
}

void AppState::IntakeHost::setWatchedFolderPaths(const QStringList& paths)
{
    m_state.setWatchedFolderPaths(paths);
}

void AppState::IntakeHost::reloadAvailableCurrentTrack(const Track& track)
{
    const std::optional<LibraryTrackRecord> record = m_state.m_library.record(track.id);
    m_state.m_preparedAudio->loadCurrentTrack(track, false,
        track.segmentStart.value_or(0) + m_state.m_transport->progress(), QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

} // namespace vesk
