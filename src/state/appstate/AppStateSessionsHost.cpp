/*
 * Does the work on queue, player and library that temporary sessions need. A session takes a
 * snapshot of the queue, shows and extends its own tracks, and later shows the snapshot again and
 * resumes its track. Previews are scanned on a pool thread, with each batch handed to the
 * application's thread, where the queue may be changed.
 */
#include "state/appstate/AppStateSessionsHost.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/QueueScan.h"
#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "library/MusicLibraryStore.h"

#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace vesk {

PreviewQueueSnapshot AppState::SessionsHost::snapshotOfQueue() const
{
    // The queue comes back where it was left, not up to a second before.
    m_state.m_player.reportHeardPosition();
    PreviewQueueSnapshot snapshot;
    snapshot.tracks = m_state.tracks();
    // The stored paths are used only when there is one for each track. With 10 tracks and 9 paths
    // the two can't be matched by index, so the 10 track ids are taken instead.
    if (m_state.m_queue.pathSnapshot().size() == m_state.tracks().size()) {
        snapshot.trackPaths = m_state.m_queue.pathSnapshot();
    } else {
        snapshot.trackPaths.reserve(m_state.tracks().size());
        for (const Track& track : m_state.tracks())
            snapshot.trackPaths.append(track.id);
    }
    snapshot.currentIndex = m_state.currentIndex();
    snapshot.progress = m_state.progress();
    snapshot.duration = m_state.duration();
    snapshot.wasPlaying = m_state.isPlaying();
    return snapshot;
}

// Sets the values only, tracks before the index that points into them; the shuffle queue is not
// rebuilt here.
void AppState::SessionsHost::showQueue(const PreviewQueueSnapshot& queue)
{
    m_state.setTracksValue(queue.tracks);
    m_state.m_queue.setPathSnapshot(queue.trackPaths);
    m_state.setCurrentIndexValue(queue.currentIndex);
    m_state.m_transport->setProgressValue(queue.progress);
    m_state.m_transport->setDurationValue(queue.duration);
}

void AppState::SessionsHost::clearCurrentTrack()
{
    m_state.setCurrentIndexValue(std::nullopt);
    m_state.m_transport->setProgressValue(0);
    m_state.m_transport->setDurationValue(0);
}

void AppState::SessionsHost::appendToQueue(const QList<Track>& tracks, const QStringList& trackPaths)
{
    m_state.m_queue.appendTracks(tracks, trackPaths);
    Q_EMIT m_state.tracksChanged();
}

std::optional<LibraryTrackRecord> AppState::SessionsHost::libraryRecord(const QString& trackID) const
{
    return m_state.m_library.record(trackID);
}

// The start is passed on unchanged, so the caller must already have added any segment start or
// library offset.
void AppState::SessionsHost::resumeTrack(const Track& track, bool autoplay, double startSeconds,
    const std::optional<LibraryTrackRecord>& record)
{
    m_state.m_preparedAudio->loadCurrentTrack(track, autoplay, startSeconds, QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

QList<QUrl> AppState::SessionsHost::openRequestURLs(const QList<QUrl>& urls) const
{
    return uniqueStandardizedFileURLs(urls, kMaxOpenURLs);
}

// Returns at once, and batches arrive later. Only the stop token goes along, so the receiver must
// itself tell whether a batch still belongs to its current operation.
void AppState::SessionsHost::scanPreview(const QList<QUrl>& urls, const VeskOperationSlot::Ticket& ticket,
    std::function<void(OpenScanBatch)> onBatch)
{
    QueueScan::Request request;
    request.urls = urls;
    // Files already in the queue are previewed too; batches go at full size.
    request.playFirstTrack = false;
    const std::stop_token stop = ticket.stopToken;
    QThreadPool::globalInstance()->start([stop, request = std::move(request), onBatch = std::move(onBatch)] {
        VeskTaskContext::Scope scope(stop);
        QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
            runOnThreadOfAndWait(QCoreApplication::instance(),
                [onBatch, batch = std::move(batch)]() mutable { onBatch(std::move(batch)); }, stop);
        });
    });
}

} // namespace vesk
