// Preview sessions: files and folders played in place of the queue, which
// is set aside and put back when the preview ends.

#include "state/appstate/AppState.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/QueueScan.h"

#include "library/MusicLibraryStore.h"

#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace vesk {

// A request that is refused, for want of usable paths or because a scan or restore is running,
// returns before any session is ended, so a preview or stream already open stays as it is. Only
// the cue queue build is cancelled in either case.
void AppState::preview(const QList<QUrl>& urls)
{
    m_operations.cueQueueBuild.cancel();
    const QList<QUrl> cleaned = uniqueStandardizedFileURLs(urls, kMaxOpenURLs);
    if (cleaned.isEmpty()) {
        setErrorMessage(kNoValidPreviewPathMessage);
        return;
    }
    // The snapshot taken below must hold a settled queue; while a scan or restore runs, the queue
    // may still be changing.
    if (m_isScanning || m_operations.restorePlaybackState.isRunning() || isRestoringSavedPlaybackState()) {
        setErrorMessage(kPreviewWaitMessage);
        return;
    }
    // Earlier sessions end before the snapshot is taken, so that it holds the user's own queue and
    // not the tracks of a preview being replaced.
    endTemporarySessions();
    beginTemporarySession(TemporarySession::preview, snapshotOfQueue());
    setScanning(true, kPreparingPreviewStatus);
    const VeskOperationSlot::Ticket ticket = m_operations.preview.start();
    // Stays false until the first batch with tracks arrives; endPreview reads it to decide whether
    // there is a queue to put back.
    m_previewDidReplaceQueue = false;

    QueueScan::Request request;
    request.urls = cleaned;
    // Files already in the queue are previewed too; batches go at full size.
    request.playFirstTrack = false;
    // The worker only carries this pointer along; it is tested inside the handed-over call, on the
    // application's thread, because the state may be gone by the time a batch arrives.
    QPointer<AppState> self(this);
    const QUuid id = ticket.id;
    const std::stop_token stop = ticket.stopToken;
    QThreadPool::globalInstance()->start([self, id, stop, request = std::move(request)] {
        VeskTaskContext::Scope scope(stop);
        QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
            runOnThreadOfAndWait(QCoreApplication::instance(),
                [self, id, batch = std::move(batch)]() mutable {
                    if (self)
                        self->applyPreviewTracks(std::move(batch), id);
                },
                stop);
        });
    });
}

// The first batch with tracks clears the queue, each batch with tracks is appended, and the final
// one starts playback or gives up. With batches of 0, 40 and 0 tracks, the first changes nothing,
// the second replaces the queue with its 40, and the last plays entry 0.
void AppState::applyPreviewTracks(OpenScanBatch batch, const QUuid& operationID)
{
    // A batch handed over before its scan was cancelled can still arrive here; its id is then no
    // longer current and it must not touch the queue.
    if (!m_operations.preview.isCurrent(operationID) || !m_isPreviewing)
        return;
    if (!m_previewDidReplaceQueue && !batch.tracks.isEmpty()) {
        // The user's queue plays on until the preview has tracks to show.
        m_previewDidReplaceQueue = true;
        // A load still being prepared for the old queue would otherwise finish in the middle of
        // the preview.
        m_operations.preparedAudio.cancel();
        setTracksValue({});
        m_queue.setPathSnapshot({});
        setCurrentIndexValue(std::nullopt);
        setProgressValue(0);
        setDurationValue(0);
        m_player->stop();
        resetCurrentArtwork();
        tracksDidChange(true, true);
    }
    if (!batch.tracks.isEmpty()) {
        m_queue.appendTracks(batch.tracks, batch.trackPaths);
        Q_EMIT tracksChanged();
        tracksDidChange(true, true);
    }
    if (!batch.isFinal)
        return;
    m_operations.preview.finish(operationID);
    setScanning(false, QString());
    // A filled queue alone proves nothing: when the scan found no tracks it is still the user's
    // own. The flag tells the two apart.
    if (!m_queue.isEmpty() && m_previewDidReplaceQueue) {
        resetShuffleQueue();
        playTrack(0, true, true);
        releaseOpensWaitingForScan();
        return;
    }
    setErrorMessage(kNoPreviewAudioMessage);
    // If no batch had tracks, this leaves the user's queue and player untouched, so asking to
    // resume has no effect then.
    endPreview(true);
    releaseOpensWaitingForScan();
}

void AppState::endPreviewPlaylist()
{
    cancelPreview(true);
    // Opens that waited for the preview's scan go on now.
    releaseOpensWaitingForScan();
}

// Ends the session in one of two ways: if the queue was never replaced, only the flags and the
// saving are reset; otherwise the set-aside queue returns, with its track loaded again or the
// player stopped.
void AppState::endPreview(bool resume)
{
    // Both values are taken out before the signal below, so a slot that comes back here finds no
    // snapshot and cannot put the queue back a second time.
    std::optional<PreviewQueueSnapshot> snapshot = std::exchange(m_previewQueueSnapshot, std::nullopt);
    const bool replaced = std::exchange(m_previewDidReplaceQueue, false);
    if (m_isPreviewing) {
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
    }
    if (!snapshot || !replaced) {
        // The user's queue was never replaced: it and the player stay as
        // they are, edits made meanwhile included, and are saved again.
        m_playbackStatePersistence.setSuppressPlaybackPersistence(false);
        if (snapshot)
            schedulePlaybackStateSave();
        setScanning(false, QString());
        return;
    }

    putSetAsideQueueBack(*snapshot);
    // With resume false nothing is loaded, but the place is kept: a snapshot at entry 3 and 42
    // seconds still shows both while the player is stopped. Only an empty queue or a missing index
    // clears them.
    if (!resume || !resumeSetAsideTrack(*snapshot)) {
        if (m_queue.isEmpty() || !snapshot->currentIndex) {
            setCurrentIndexValue(std::nullopt);
            setProgressValue(0);
            setDurationValue(0);
        }
        m_operations.preparedAudio.cancel();
        setIsPlayingValue(false);
        resetCurrentArtwork();
        m_player->stop();
    }
    // Saving is allowed again only once the user's queue is back, so the save scheduled below
    // records that queue and not the preview's.
    m_playbackStatePersistence.setSuppressPlaybackPersistence(false);
    refreshUpcomingTrackPreparation();
    schedulePlaybackStateSave();
    setScanning(false, QString());
}

void AppState::cancelPreview(bool resume)
{
    if (!m_isPreviewing)
        return;
    // The operation is cancelled first, so that batches still on their way are dropped instead of
    // being added to the restored queue.
    m_operations.preview.cancel();
    endPreview(resume);
}

// Puts the set-aside queue back without resuming its track, since the caller is about to start
// something else.
void AppState::endTemporarySessions()
{
    cancelPreview(false);
    if (m_isStreamingRadio)
        m_services->restoreQueueSnapshot(*this, TemporarySession::radio, false);
    if (m_isStreamingPodcast)
        m_services->restoreQueueSnapshot(*this, TemporarySession::podcast, false);
}

// The tracks go in before the index that points into them, and the shuffle queue is rebuilt last
// from the restored entries.
void AppState::putSetAsideQueueBack(const PreviewQueueSnapshot& snapshot)
{
    setTracksValue(snapshot.tracks);
    m_queue.setPathSnapshot(snapshot.trackPaths);
    setCurrentIndexValue(snapshot.currentIndex);
    setProgressValue(snapshot.progress);
    setDurationValue(snapshot.duration);
    resetShuffleQueue();
    tracksDidChange(true, true);
}

// Returns false before touching the player when the snapshot has no index, one out of range, or an
// unavailable track; endPreview then stops the player itself.
bool AppState::resumeSetAsideTrack(const PreviewQueueSnapshot& snapshot)
{
    const std::optional<qsizetype> index = snapshot.currentIndex;
    if (!index || *index < 0 || *index >= snapshot.tracks.size() || !snapshot.tracks[*index].isAvailable)
        return false;
    const Track track = snapshot.tracks[*snapshot.currentIndex];
    const std::optional<LibraryTrackRecord> record = m_library->record(track.id);
    // Progress counts from the track's own start. A segment starting at 180 with progress 42 loads
    // at 222 seconds. A whole file whose record starts at 12 loads at 12 for progress 5, and at 42
    // for progress 42.
    double offset = std::max(snapshot.progress, 0.0);
    if (!track.segmentStart && record && std::isfinite(record->startTime) && record->startTime > 0)
        offset = std::max(offset, record->startTime);
    // A track that was paused when set aside is loaded at its place but not played.
    loadCurrentTrack(track, snapshot.wasPlaying, track.segmentStart.value_or(0) + offset, trackVolume(record));
    refreshCurrentArtwork(track);
    return true;
}

} // namespace vesk
