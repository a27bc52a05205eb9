// A parsed CUE sheet into the queue: its AUDIO tracks become segment tracks
// in the background and replace the queue or are added to it. A build whose
// queue changed while it ran is dropped without a message.

#include "state/intake/QueueIntake.h"

#include "state/intake/ScanCandidates.h"

#include "state/queue/PlaybackQueue.h"

#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"

#include <QPointer>

namespace vesk {

// Builds a parsed sheet's segment tracks in the background, then hands them to
// enqueuePreparedTracks, which notes them in the library, changes the queue through
// putTracksInQueue and may start playback. The playlist revision taken before the build ties the
// result to the queue it was meant for. The build leaves the scanning flag alone, so its own
// result step releases the opens that wait behind it.
void QueueIntake::loadCueSheetQueue(const VeskCueSheet& sheet, bool replacingQueue, bool playFirstTrack)
{
    if (m_isScanning || m_host.isRestorePending()) {
        m_host.setErrorMessage(kCueQueueWaitMessage);
        return;
    }
    const qint64 revision = m_host.playlistRevision();
    QPointer<QueueIntake> self(this);
    runInBackground(this, m_slots.cueQueueBuild,
        [sheet](std::stop_token) { return ScanCandidates::cueSheetVirtualTracks(sheet); },
        [self, revision, replacingQueue, playFirstTrack](VeskResult<QList<Track>> built) {
            if (!self || self->m_host.didPrepareForTermination() || self->m_host.playlistRevision() != revision)
                return;
            if (!built) {
                if (!built.error().isCancelled())
                    self->m_host.setErrorMessage(QStringLiteral("Could not prepare the CUE queue: ") + built.error().message);
            } else if (built->isEmpty()) {
                self->m_host.setErrorMessage(QStringLiteral("The CUE sheet does not contain AUDIO tracks."));
            } else {
                self->enqueuePreparedTracks(std::move(built).value(), replacingQueue, playFirstTrack);
            }
            // A folder event that waited behind this build may go on now.
            self->releaseOpensWaitingForScan();
        });
}

std::optional<qsizetype> QueueIntake::putTracksInQueue(const QList<Track>& tracks, bool replacingQueue)
{
    // Runs parallel to the tracks put in, since the path snapshot holds one id per track in queue
    // order.
    QStringList ids;
    if (replacingQueue) {
        for (const Track& track : tracks)
            ids.append(track.id);
        m_host.stopPlayer();
        m_host.setTracksValue(tracks);
        m_queue.setPathSnapshot(ids);
        m_host.setCurrentIndexValue(std::nullopt);
        m_host.setProgressValue(0);
        m_host.setDurationValue(0);
        m_host.resetCurrentArtwork();
        m_host.resetShuffleQueue();
        return tracks.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
    }
    if (tracks.isEmpty())
        return std::nullopt;
    // Equal lengths are taken to mean the snapshot is current; otherwise it is rebuilt, because
    // the duplicate test below relies on it.
    if (m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    const QSet<QString> queued(m_queue.pathSnapshot().begin(), m_queue.pathSnapshot().end());
    QList<Track> fresh;
    for (const Track& track : tracks) {
        if (!queued.contains(track.id)) {
            fresh.append(track);
            ids.append(track.id);
        }
    }
    // With everything queued already, the place of the first given track is the answer, so a play
    // request still has something to start.
    if (fresh.isEmpty())
        return m_queue.firstTrackIndex({tracks.first().id});
    // Taken before the append: with 5 tracks queued and 3 given, one of them queued already, the
    // new ones land at 5 and 6, and 5 is returned.
    const qsizetype firstNew = m_queue.count();
    m_queue.appendTracks(fresh, ids);
    m_host.announceTracksChanged();
    return firstNew;
}

void QueueIntake::enqueuePreparedTracks(const QList<Track>& tracks, bool replacingQueue, bool playFirstTrack)
{
    // The session ends first, so that the tracks go into the user's own queue and not the one
    // playing in its place.
    m_host.endTemporarySessions();
    noteInLibrary(tracks);
    const std::optional<qsizetype> toPlay = putTracksInQueue(tracks, replacingQueue);
    m_host.tracksDidChange(true, true);
    m_host.schedulePlaybackStateSave(false);
    if (playFirstTrack && toPlay && m_queue.isValidIndex(*toPlay))
        m_host.playTrack(*toPlay);
}

} // namespace vesk
