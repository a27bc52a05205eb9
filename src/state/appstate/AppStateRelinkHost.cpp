#include "state/appstate/AppStateRelinkHost.h"

#include "state/appstate/AppStateHosts.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <algorithm>

namespace vesk {

void AppState::RelinkHost::followRelinkedTracks(const QHash<QString, QString>& idChanges,
    const QList<TrackMetadata>& titleEntries, const std::optional<Track>& relinkedCurrent)
{
    if (!idChanges.isEmpty())
        followChangedTrackIDs(idChanges);
    m_state.m_editedTitles.enqueue(titleEntries);
    m_state.resetShuffleQueue();
    Q_EMIT m_state.tracksChanged();
    m_state.m_transport->tracksDidChange(true, true);
    if (relinkedCurrent) {
        // The restore left it waiting for this relink: it is loaded as the
        // restore would have loaded it, where the saved state left it.
        const QString oldID = idChanges.key(relinkedCurrent->id);
        const std::optional<bool> restoredPlaying
            = m_state.m_playbackStateRestore.takeCurrentAwaitingRelink(oldID, *relinkedCurrent);
        if (restoredPlaying) {
            const double duration = m_state.m_transport->duration();
            m_state.m_hosts->savedState.loadRestoredCurrentTrack(
                *relinkedCurrent, m_state.m_transport->progress(), *restoredPlaying);
            // The player reports a load with no length yet; the saved one
            // stands until the track is open.
            m_state.m_transport->setDurationValue(duration);
        } else {
            reloadRelinkedCurrentTrack(*relinkedCurrent);
        }
    }
    m_state.m_playbackStateRestore.followCurrentAwaitingRelink(idChanges);
    m_state.refreshUpcomingTrackPreparation();
    m_state.schedulePlaybackStateSave(false);
}

void AppState::RelinkHost::currentEntryTakenOver(const Track& track)
{
    m_state.m_player.updateCurrentTrack(track);
    m_state.refreshCurrentArtwork(track);
}

void AppState::RelinkHost::queueEntriesMarkedMissing()
{
    Q_EMIT m_state.tracksChanged();
    m_state.m_transport->tracksDidChange(false, true);
    m_state.refreshUpcomingTrackPreparation();
    m_state.schedulePlaybackStateSave();
}

void AppState::RelinkHost::followChangedTrackIDs(const QHash<QString, QString>& idChanges)
{
    // Each favourite is looked up once: ids swapped or rotated among the
    // moved files land on their own tracks.
    QSet<QString> favorites;
    for (const QString& id : m_state.favoriteTrackIDs())
        favorites.insert(idChanges.value(id, id));
    if (favorites != m_state.favoriteTrackIDs())
        m_state.setFavoriteTrackIDs(favorites);
    m_state.m_navigation.compactUpNext(true);
    m_state.m_navigation.mapUpNextIDs(idChanges);
}

void AppState::RelinkHost::reloadRelinkedCurrentTrack(const Track& track)
{
    // Missing only for a moment while the player had its file open (taken
    // through a hidden name and back, or a new file written at its name):
    // what plays or is paused goes on from that file, rather than stop and
    // open the one at the path now.
    if (m_state.m_player.hasOpenTrack())
        return;
    const double position = m_state.m_transport->progress();
    m_state.m_transport->setDurationValue(0);
    const std::optional<LibraryTrackRecord> record = m_state.m_library.record(track.id);
    double start = std::max(position, 0.0);
    if (track.segmentStart)
        start = *track.segmentStart + std::max(position, 0.0);
    else if (record)
        start = std::max(position, QueueTransport::startOffset(track, record));
    m_state.m_preparedAudio->reloadCurrentTrack(track, start, QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

} // namespace vesk
