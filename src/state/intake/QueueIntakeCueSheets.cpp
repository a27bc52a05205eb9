// A parsed CUE sheet into the queue: its AUDIO tracks become segment tracks
// in the background and replace the queue or are added to it. A build whose
// queue changed while it ran is dropped without a message.

#include "state/appstate/AppState.h"

#include "state/intake/ScanCandidates.h"

#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"

#include <QPointer>

namespace vesk {

void AppState::loadCueSheetQueue(const VeskCueSheet& sheet, bool replacingQueue, bool playFirstTrack)
{
    if (m_isScanning || isRestorePending()) {
        setErrorMessage(kCueQueueWaitMessage);
        return;
    }
    const qint64 revision = m_playlistRevision;
    QPointer<AppState> self(this);
    runInBackground(this, m_operations.cueQueueBuild,
        [sheet](std::stop_token) { return ScanCandidates::cueSheetVirtualTracks(sheet); },
        [self, revision, replacingQueue, playFirstTrack](VeskResult<QList<Track>> built) {
            if (!self || self->m_didPrepareForTermination || self->m_playlistRevision != revision)
                return;
            if (!built) {
                if (!built.error().isCancelled())
                    self->setErrorMessage(QStringLiteral("Could not prepare the CUE queue: ") + built.error().message);
            } else if (built->isEmpty()) {
                self->setErrorMessage(QStringLiteral("The CUE sheet does not contain AUDIO tracks."));
            } else {
                self->enqueuePreparedTracks(std::move(built).value(), replacingQueue, playFirstTrack);
            }
            // A folder event that waited behind this build may go on now.
            self->releaseOpensWaitingForScan();
        });
}

std::optional<qsizetype> AppState::putTracksInQueue(const QList<Track>& tracks, bool replacingQueue)
{
    QStringList ids;
    if (replacingQueue) {
        for (const Track& track : tracks)
            ids.append(track.id);
        m_player->stop();
        setTracksValue(tracks);
        m_queue.setPathSnapshot(ids);
        setCurrentIndexValue(std::nullopt);
        setProgressValue(0);
        setDurationValue(0);
        resetCurrentArtwork();
        resetShuffleQueue();
        return tracks.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
    }
    if (tracks.isEmpty())
        return std::nullopt;
    if (m_queue.pathSnapshot().size() != m_queue.count())
        rebuildPlaylistPathSnapshot();
    const QSet<QString> queued(m_queue.pathSnapshot().begin(), m_queue.pathSnapshot().end());
    QList<Track> fresh;
    for (const Track& track : tracks) {
        if (!queued.contains(track.id)) {
            fresh.append(track);
            ids.append(track.id);
        }
    }
    if (fresh.isEmpty())
        return firstTrackIndex({tracks.first().id});
    const qsizetype firstNew = m_queue.count();
    m_queue.appendTracks(fresh, ids);
    Q_EMIT tracksChanged();
    return firstNew;
}

void AppState::enqueuePreparedTracks(const QList<Track>& tracks, bool replacingQueue, bool playFirstTrack)
{
    endTemporarySessionsForOpen();
    noteInLibrary(tracks);
    const std::optional<qsizetype> toPlay = putTracksInQueue(tracks, replacingQueue);
    tracksDidChange(true, true);
    schedulePlaybackStateSave(false);
    if (playFirstTrack && toPlay && m_queue.isValidIndex(*toPlay))
        playTrack(*toPlay);
}

} // namespace vesk
