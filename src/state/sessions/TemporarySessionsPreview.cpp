// Preview sessions: files and folders played in place of the queue, which
// is set aside and put back when the preview ends.

#include "state/sessions/TemporarySessions.h"

#include <QPointer>

namespace vesk {

void TemporarySessions::preview(const QList<QUrl>& urls)
{
    m_slots.cueQueueBuild.cancel();
    const QList<QUrl> cleaned = m_host.openRequestURLs(urls);
    if (cleaned.isEmpty()) {
        m_host.setErrorMessage(kNoValidPreviewPathMessage);
        return;
    }
    if (m_host.isPlaylistOperationRunning()) {
        m_host.setErrorMessage(kPreviewWaitMessage);
        return;
    }
    endTemporarySessions();
    beginTemporarySession(TemporarySession::preview, m_host.snapshotOfQueue());
    m_host.setScanning(true, kPreparingPreviewStatus);
    const VeskOperationSlot::Ticket ticket = m_slots.preview.start();
    m_previewDidReplaceQueue = false;

    QPointer<TemporarySessions> self(this);
    m_host.scanPreview(cleaned, ticket, [self, id = ticket.id](OpenScanBatch batch) {
        if (self)
            self->applyPreviewTracks(std::move(batch), id);
    });
}

void TemporarySessions::applyPreviewTracks(OpenScanBatch batch, const QUuid& operationID)
{
    if (!m_slots.preview.isCurrent(operationID) || !m_isPreviewing)
        return;
    if (!m_previewDidReplaceQueue && !batch.tracks.isEmpty()) {
        // The user's queue plays on until the preview has tracks to show.
        m_previewDidReplaceQueue = true;
        m_slots.preparedAudio.cancel();
        m_host.showQueue(PreviewQueueSnapshot{});
        m_host.stopPlayer();
        m_host.resetCurrentArtwork();
        m_host.queueDidChange();
    }
    if (!batch.tracks.isEmpty()) {
        m_host.appendToQueue(batch.tracks, batch.trackPaths);
        m_host.queueDidChange();
    }
    if (!batch.isFinal)
        return;
    m_slots.preview.finish(operationID);
    m_host.setScanning(false, QString());
    if (!m_host.isQueueEmpty() && m_previewDidReplaceQueue) {
        m_host.resetShuffleQueue();
        m_host.playFirstTrack();
        m_host.releaseOpensWaitingForScan();
        return;
    }
    m_host.setErrorMessage(kNoPreviewAudioMessage);
    endPreview(true);
    m_host.releaseOpensWaitingForScan();
}

void TemporarySessions::endPreviewPlaylist()
{
    cancelPreview(true);
    // Opens that waited for the preview's scan go on now.
    m_host.releaseOpensWaitingForScan();
}

void TemporarySessions::endPreview(bool resume)
{
    std::optional<PreviewQueueSnapshot> snapshot = std::exchange(m_previewQueueSnapshot, std::nullopt);
    const bool replaced = std::exchange(m_previewDidReplaceQueue, false);
    if (m_isPreviewing) {
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
    }
    if (!snapshot || !replaced) {
        // The user's queue was never replaced: it and the player stay as
        // they are, edits made meanwhile included, and are saved again.
        m_host.setSuppressPlaybackPersistence(false);
        if (snapshot)
            m_host.schedulePlaybackStateSave();
        m_host.setScanning(false, QString());
        return;
    }

    putSetAsideQueueBack(*snapshot);
    if (!resume || !resumeSetAsideTrack(*snapshot)) {
        if (m_host.isQueueEmpty() || !snapshot->currentIndex)
            m_host.clearCurrentTrack();
        m_slots.preparedAudio.cancel();
        m_host.setIsPlaying(false);
        m_host.resetCurrentArtwork();
        m_host.stopPlayer();
    }
    m_host.setSuppressPlaybackPersistence(false);
    m_host.refreshUpcomingTrackPreparation();
    m_host.schedulePlaybackStateSave();
    m_host.setScanning(false, QString());
}

void TemporarySessions::cancelPreview(bool resume)
{
    if (!m_isPreviewing)
        return;
    m_slots.preview.cancel();
    endPreview(resume);
}

} // namespace vesk
