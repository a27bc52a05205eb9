// Starting a session sets the queue aside; ending one puts the queue back.
// Radio and podcast sessions play a single stream track in its place.

#include "state/sessions/TemporarySessions.h"

#include "state/sessions/TemporarySessionServices.h"
#include "library/LibraryTrackRecord.h"

#include <algorithm>
#include <cmath>

namespace vesk {

TemporarySessions::TemporarySessions(Host& host, SessionStores& stores, Slots slots,
    std::unique_ptr<TemporarySessionServices> services, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_stores(stores)
    , m_slots(slots)
    , m_services(services ? std::move(services) : std::make_unique<TemporarySessionServices>())
{
}

TemporarySessions::~TemporarySessions() = default;

const std::optional<PreviewQueueSnapshot>& TemporarySessions::queueSnapshot(TemporarySession session) const
{
    switch (session) {
    case TemporarySession::preview: return m_previewQueueSnapshot;
    case TemporarySession::radio: return m_radioQueueSnapshot;
    case TemporarySession::podcast: break;
    }
    return m_podcastQueueSnapshot;
}

QList<PreviewQueueSnapshot*> TemporarySessions::setAsideQueues()
{
    QList<PreviewQueueSnapshot*> queues;
    for (std::optional<PreviewQueueSnapshot>* snapshot :
        {&m_previewQueueSnapshot, &m_radioQueueSnapshot, &m_podcastQueueSnapshot}) {
        if (*snapshot)
            queues.append(&**snapshot);
    }
    return queues;
}

PreviewQueueSnapshot* TemporarySessions::queueHeldAside()
{
    if (m_isStreamingRadio && m_radioQueueSnapshot)
        return &*m_radioQueueSnapshot;
    if (m_isStreamingPodcast && m_podcastQueueSnapshot)
        return &*m_podcastQueueSnapshot;
    if (m_isPreviewing && m_previewDidReplaceQueue && m_previewQueueSnapshot)
        return &*m_previewQueueSnapshot;
    return nullptr;
}

void TemporarySessions::beginTemporarySession(TemporarySession session, const PreviewQueueSnapshot& setAside)
{
    switch (session) {
    case TemporarySession::preview:
        m_previewQueueSnapshot = setAside;
        m_isPreviewing = true;
        Q_EMIT isPreviewingChanged();
        break;
    case TemporarySession::radio:
        m_radioQueueSnapshot = setAside;
        m_isStreamingRadio = true;
        Q_EMIT isStreamingRadioChanged();
        break;
    case TemporarySession::podcast:
        m_podcastQueueSnapshot = setAside;
        m_isStreamingPodcast = true;
        Q_EMIT isStreamingPodcastChanged();
        break;
    }
    m_host.setSuppressPlaybackPersistence(true);
}

void TemporarySessions::endTemporarySessions()
{
    cancelPreview(false);
    if (m_isStreamingRadio)
        m_services->restoreQueueSnapshot(*this, TemporarySession::radio, false);
    if (m_isStreamingPodcast)
        m_services->restoreQueueSnapshot(*this, TemporarySession::podcast, false);
}

void TemporarySessions::restoreQueueSnapshot(TemporarySession session, bool resume)
{
    if (session == TemporarySession::preview) {
        cancelPreview(resume);
        return;
    }
    const bool radio = session == TemporarySession::radio;
    if (!(radio ? m_isStreamingRadio : m_isStreamingPodcast))
        return;
    m_host.stopPlayer();
    std::optional<PreviewQueueSnapshot> snapshot = takeStreamSessionSnapshot(session);
    if (radio) {
        m_isStreamingRadio = false;
        Q_EMIT isStreamingRadioChanged();
        setCurrentRadioStation(std::nullopt);
    } else {
        m_isStreamingPodcast = false;
        m_currentPodcastEpisode.reset();
        Q_EMIT isStreamingPodcastChanged();
    }
    m_host.setSuppressPlaybackPersistence(false);
    setCurrentStreamTitle(std::nullopt);

    if (!snapshot) {
        m_host.showQueue(PreviewQueueSnapshot{});
        m_host.setIsPlaying(false);
        m_host.resetCurrentArtwork();
        m_host.queueDidChange();
        return;
    }
    // A current track whose file is missing is shown paused where it was
    // left, in the window and on the desktop alike (stopped before the
    // queue shows its position: a stop shows none).
    const std::optional<qsizetype> current = snapshot->currentIndex;
    const bool currentIsMissing = current && *current >= 0 && *current < snapshot->tracks.size()
        && !snapshot->tracks[*current].isAvailable;
    if (currentIsMissing)
        m_host.stopAtMissingCurrentTrack(snapshot->tracks[*current], snapshot->progress, snapshot->duration);
    putSetAsideQueueBack(*snapshot);
    if (!currentIsMissing && (!resume || !resumeSetAsideTrack(*snapshot))) {
        m_host.setIsPlaying(false);
        m_host.resetCurrentArtwork();
    }
    m_host.schedulePlaybackStateSave();
}

bool TemporarySessions::endStreamSession()
{
    if (m_isStreamingRadio) {
        stopRadio(true);
        return true;
    }
    if (m_isStreamingPodcast) {
        stopPodcast(true);
        return true;
    }
    return false;
}

void TemporarySessions::handlePlaybackFailure(const std::optional<QString>& failedTrackID,
    const std::function<void()>& showMessage)
{
    const std::optional<Track> stream = m_host.currentTrack();
    if (!(m_isStreamingRadio || m_isStreamingPodcast) || !failedTrackID || !stream || stream->id != *failedTrackID) {
        showMessage();
        return;
    }
    // The engine is still inside its report of the failed item (and its
    // player may go on to stop after it): the set-aside queue is loaded only
    // once that is over.
    QMetaObject::invokeMethod(this, [this, session = m_streamSessionSerial, showMessage] {
        if (session == m_streamSessionSerial)
            endStreamSession();
        showMessage();
    }, Qt::QueuedConnection);
}

void TemporarySessions::handlePlayRequest(bool playing)
{
    if (m_isStreamingRadio || m_isStreamingPodcast)
        m_streamSessionPausedByUser = !playing;
}

std::optional<PreviewQueueSnapshot> TemporarySessions::takeStreamSessionSnapshot(TemporarySession session)
{
    std::optional<PreviewQueueSnapshot> snapshot =
        std::exchange(session == TemporarySession::radio ? m_radioQueueSnapshot : m_podcastQueueSnapshot, std::nullopt);
    // Whether the queue was playing is taken as the session starts; a pause
    // the user asked for since is the later request, and it wins. A play
    // after it only withdraws it.
    if (std::exchange(m_streamSessionPausedByUser, false) && snapshot)
        snapshot->wasPlaying = false;
    return snapshot;
}

void TemporarySessions::putSetAsideQueueBack(const PreviewQueueSnapshot& snapshot)
{
    m_host.showQueue(snapshot);
    m_host.resetShuffleQueue();
    m_host.queueDidChange();
}

bool TemporarySessions::resumeSetAsideTrack(const PreviewQueueSnapshot& snapshot)
{
    const std::optional<qsizetype> index = snapshot.currentIndex;
    if (!index || *index < 0 || *index >= snapshot.tracks.size() || !snapshot.tracks[*index].isAvailable)
        return false;
    const Track track = snapshot.tracks[*snapshot.currentIndex];
    const std::optional<LibraryTrackRecord> record = m_host.libraryRecord(track.id);
    double offset = std::max(snapshot.progress, 0.0);
    if (!track.segmentStart && record && std::isfinite(record->startTime) && record->startTime > 0)
        offset = std::max(offset, record->startTime);
    m_host.resumeTrack(track, snapshot.wasPlaying, track.segmentStart.value_or(0) + offset, record);
    return true;
}

void TemporarySessions::beginStreamSession(TemporarySession session)
{
    // A new station ends the old one too: its snapshot is then taken of the
    // queue that was just put back.
    endTemporarySessions();
    ++m_streamSessionSerial;
    m_streamSessionPausedByUser = false;
    beginTemporarySession(session, m_host.snapshotOfQueue());
    setCurrentStreamTitle(std::nullopt);
}

void TemporarySessions::playStreamSessionTrack(const Track& track, const QString& pathEntry, double durationSeconds)
{
    // A conversion still running for the set-aside queue's track must not
    // start playing over the stream.
    m_slots.preparedAudio.cancel();
    m_host.showQueue(PreviewQueueSnapshot{{track}, {pathEntry}, 0, 0, durationSeconds, false});
    m_host.setErrorMessage(std::nullopt);
    m_host.resetShuffleQueue();
    m_host.queueDidChange();
    m_host.playStream(track);
    m_host.resetCurrentArtwork();
}

} // namespace vesk

#include "moc_TemporarySessions.cpp"
