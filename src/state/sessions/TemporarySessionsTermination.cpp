// The sessions at the two ends that are not theirs to choose: a queue being
// cleared, and the end of the process, when the queues they set aside are
// what gets saved and their stores are written out.

#include "state/sessions/TemporarySessions.h"

#include "state/sessions/SessionStores.h"
#include "state/sessions/TemporarySessionServices.h"

namespace vesk {

void TemporarySessions::forgetSessions()
{
    m_previewDidReplaceQueue = false;
    m_streamSessionPausedByUser = false;
    if (m_isPreviewing) {
        m_slots.preview.cancel();
        m_previewQueueSnapshot.reset();
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
        m_host.setSuppressPlaybackPersistence(false);
    }
    if (m_isStreamingRadio) {
        m_radioQueueSnapshot.reset();
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
        setCurrentRadioStation(std::nullopt);
        m_host.setSuppressPlaybackPersistence(false);
    }
    if (m_isStreamingPodcast) {
        m_podcastQueueSnapshot.reset();
        m_currentPodcastEpisode.reset();
        m_isStreamingPodcast = false;
        Q_EMIT isStreamingPodcastChanged();
        m_host.setSuppressPlaybackPersistence(false);
    }
}

void TemporarySessions::putBackSetAsideQueues()
{
    for (TemporarySession session : {TemporarySession::radio, TemporarySession::podcast, TemporarySession::preview}) {
        if (queueSnapshot(session))
            putBackForTermination(session);
    }
}

void TemporarySessions::putBackForTermination(TemporarySession session)
{
    std::optional<PreviewQueueSnapshot> snapshot;
    switch (session) {
    case TemporarySession::radio:
        snapshot = takeStreamSessionSnapshot(TemporarySession::radio);
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
        setCurrentRadioStation(std::nullopt);
        break;
    case TemporarySession::podcast:
        snapshot = takeStreamSessionSnapshot(TemporarySession::podcast);
        m_currentPodcastEpisode.reset();
        m_isStreamingPodcast = false;
        Q_EMIT isStreamingPodcastChanged();
        break;
    case TemporarySession::preview:
        m_slots.preview.cancel();
        snapshot = std::exchange(m_previewQueueSnapshot, std::nullopt);
        m_isPreviewing = false;
        Q_EMIT isPreviewingChanged();
        // A preview that never showed its tracks left the user's queue in
        // place, edits made meanwhile included: that queue is kept.
        if (!std::exchange(m_previewDidReplaceQueue, false)) {
            m_host.setSuppressPlaybackPersistence(false);
            return;
        }
        break;
    }
    setCurrentStreamTitle(std::nullopt);
    m_host.showQueue(*snapshot);
    m_host.setIsPlaying(snapshot->wasPlaying);
    m_host.setSuppressPlaybackPersistence(false);
}

void TemporarySessions::shutDownStores()
{
    m_services->saveRadioStoreIfCreated(*this);
    m_services->shutDownPodcastStoreIfCreated();
    m_stores.shutDownPodcastsIfCreated();
}

} // namespace vesk
