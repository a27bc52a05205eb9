#include "state/queue/QueueTransport.h"

#include "state/queue/ABLoop.h"
#include "state/queue/QueueNavigation.h"
#include "state/queue/RevisionCounter.h"
#include "state/queue/TrackEnd.h"

#include "core/VeskPaths.h"
#include "library/LibraryTrackRecord.h"
#include "playback/PlayerEngine.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

bool isWebStream(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return !url.isLocalFile() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QueueTransport::QueueTransport(Host& host, PlaybackQueue& queue, QueueNavigation& navigation, TrackEnd& trackEnd,
    ABLoop& abLoop, VeskOperationSlot& cueQueueBuild, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_navigation(navigation)
    , m_trackEnd(trackEnd)
    , m_abLoop(abLoop)
    , m_cueQueueBuild(cueQueueBuild)
{
}

void QueueTransport::setIsPlayingValue(bool playing)
{
    assign(m_isPlaying, playing, &QueueTransport::isPlayingChanged);
}

void QueueTransport::setProgressValue(double seconds)
{
    assign(m_progress, seconds, &QueueTransport::progressChanged);
}

void QueueTransport::setDurationValue(double seconds)
{
    assign(m_duration, seconds, &QueueTransport::durationChanged);
}

void QueueTransport::playTrack(qsizetype index, bool autoplay, bool recordHistory)
{
    if (!m_queue.isValidIndex(index))
        return;
    // A track the output has joined to the end of the one before is heard
    // already, from its file opened ahead, which reads on to its end though
    // the file has gone from its path since: it plays on as the current
    // track rather than stop a few milliseconds into it.
    const bool heardAlready = m_host.trackFollowingTheEnd() == m_queue.tracks()[index].id;
    if (!heardAlready && !checkTrackAvailability(index, true))
        return;
    m_host.setCurrentIndexValue(index);
    setProgressValue(0);
    setDurationValue(0);
    m_host.setErrorMessage(std::nullopt);
    if (m_host.shuffleMode())
        m_navigation.recordShuffleSelection(index, recordHistory);

    const Track track = m_queue.tracks()[index];
    const std::optional<LibraryTrackRecord> record = m_host.libraryRecord(track.id);
    m_trackEnd.trackStarted();
    m_abLoop.clear();

    const bool needsPreparation =
        m_host.loadCurrentTrack(track, autoplay, startOffset(track, record), trackVolume(record));
    m_host.refreshCurrentArtwork(track);
    if (!needsPreparation)
        m_host.refreshUpcomingTrackPreparation();
    m_host.schedulePlaybackStateSave();
}

double QueueTransport::startOffset(const Track& track, const std::optional<LibraryTrackRecord>& record)
{
    if (track.segmentStart)
        return *track.segmentStart;
    if (record && std::isfinite(record->startTime) && record->startTime > 0)
        return record->startTime;
    return 0;
}

float QueueTransport::trackVolume(const std::optional<LibraryTrackRecord>& record)
{
    if (!record || !std::isfinite(record->customVolume))
        return 1.0f;
    if (record->customVolume <= 0)
        return 0.0f;
    return float(std::min(record->customVolume, double(PlayerEngine::kTrackVolumeMax)));
}

bool QueueTransport::checkTrackAvailability(qsizetype index, bool stopIfMissing)
{
    if (!m_queue.isValidIndex(index))
        return false;
    const Track track = m_queue.tracks()[index];
    if (!track.url.scheme().isEmpty() && isWebStream(track.url))
        return track.isAvailable;

    if (track.isAvailable) {
        const QFileInfo info(VeskPaths::path(track.url));
        if (info.exists() && !info.isDir())
            return true;
        Track missing = track;
        missing.isAvailable = false;
        m_queue.replaceTrack(index, missing);
        m_host.notifyTracksChanged();
        tracksDidChange(false, true);
        m_host.schedulePlaybackStateSave();
    }
    if (stopIfMissing) {
        m_host.setCurrentIndexValue(index);
        setProgressValue(0);
        setDurationValue(0);
        setIsPlayingValue(false);
        m_host.resetCurrentArtwork();
        // The missing track is current, paused at its start, in the window
        // and on the desktop alike; markers set on what played before go.
        m_abLoop.clear();
        m_host.stopPlayerAtUnplayableTrack(m_queue.tracks()[index]);
    }
    m_host.setErrorMessage(kTrackUnavailableMessage);
    return false;
}

void QueueTransport::togglePlayPause()
{
    const std::optional<Track> current = m_queue.currentTrack();
    if (current && current->isAvailable) {
        m_host.togglePlayerPlayPause();
        return;
    }
    if (const std::optional<qsizetype> first = m_queue.firstAvailableIndex())
        playTrack(*first, true, true);
}

void QueueTransport::playNext()
{
    if (m_queue.isEmpty())
        return;
    if (const std::optional<qsizetype> index = m_navigation.nextToPlay(true))
        playTrack(*index, true, true);
}

void QueueTransport::playPrevious()
{
    if (m_queue.isEmpty())
        return;
    if (m_queue.currentTrack() && m_progress > QueueNavigation::kRestartThresholdSeconds) {
        // The track the user heard begins again, even where its end was
        // heard a moment ago.
        seekWithinCurrent(0);
        return;
    }
    if (const std::optional<qsizetype> previous = m_navigation.stepBackInShuffleHistory()) {
        playTrack(*previous, true, false);
        return;
    }
    if (const std::optional<qsizetype> index = m_navigation.previousTrackIndex(true))
        playTrack(*index, true, true);
}

void QueueTransport::seek(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return;
    // The position is one in the track the window shows. Its end may have
    // been heard already, with the next track (or its own start again)
    // sounding, and not reported yet: that end is reported first, and a seek
    // in a track that is over by then is dropped rather than taken back into
    // it from what follows, or applied to the track that follows.
    const std::optional<Track> shown = m_queue.currentTrack();
    m_host.reportHeardTrackEnd();
    const std::optional<Track> current = m_queue.currentTrack();
    if (shown && (!current || current->id != shown->id))
        return;
    seekWithinCurrent(seconds);
}

void QueueTransport::seekWithinCurrent(double seconds)
{
    if (std::isfinite(m_duration) && m_duration > 0)
        seconds = std::min(seconds, m_duration);
    setProgressValue(seconds);
    const std::optional<Track> current = m_queue.currentTrack();
    const double offset = current && current->segmentStart ? *current->segmentStart : 0;
    m_host.seekPlayer(seconds + offset);
    m_trackEnd.positionMoved();
    m_host.schedulePlaybackStateSave();
}

void QueueTransport::seekToFileTime(double seconds)
{
    const std::optional<Track> current = m_queue.currentTrack();
    const double offset = current && current->segmentStart ? *current->segmentStart : 0;
    seek(std::max(0.0, seconds - offset));
}

void QueueTransport::cycleRepeatMode()
{
    m_trackEnd.repeatModeWillChange(m_host.repeatMode());
    switch (m_host.repeatMode()) {
    case RepeatMode::off: m_host.setRepeatMode(RepeatMode::all); break;
    case RepeatMode::all: m_host.setRepeatMode(RepeatMode::one); break;
    case RepeatMode::one: m_host.setRepeatMode(RepeatMode::off); break;
    }
    m_host.refreshUpcomingTrackPreparation();
    m_host.schedulePlaybackStateSave();
}

void QueueTransport::removeTracks(const QSet<qsizetype>& offsets)
{
    const bool wasPlaying = m_isPlaying;
    const std::optional<qsizetype> currentBefore = m_queue.currentIndex();
    const PlaybackQueue::Removal removal = m_queue.removeTracks(offsets);
    m_host.notifyTracksChanged();
    if (m_queue.currentIndex() != currentBefore)
        m_host.notifyCurrentIndexChanged();

    // A track taken out of the queue loses its favourite mark here (its
    // library record keeps its own flag) and its Up Next entries.
    m_host.removeFavorites(removal.removedIDs);
    m_navigation.dropFromUpNext(removal.removedIDs);
    tracksDidChange(true, true);

    if (!m_queue.isEmpty()) {
        m_navigation.resetShuffleQueue();
        if (removal.currentRemoved)
            playTrack(std::min(removal.smallestOffset, m_queue.count() - 1), wasPlaying, true);
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave();
        return;
    }
    m_host.setCurrentIndexValue(std::nullopt);
    setProgressValue(0);
    setDurationValue(0);
    setIsPlayingValue(false);
    m_host.resetCurrentArtwork();
    m_host.stopPlayer();
    m_navigation.resetShuffleQueue();
    m_host.clearSavedPlaybackState();
}

void QueueTransport::replaceQueue(QList<Track> tracks, std::optional<qsizetype> currentIndex)
{
    m_host.setTracksValue(std::move(tracks));
    m_host.setCurrentIndexValue(currentIndex);
    m_queue.rebuildPathSnapshot();
    m_navigation.resetShuffleQueue();
    tracksDidChange(true, true);
}

void QueueTransport::tracksDidChange(bool contentChanged, bool availabilityChanged)
{
    // Any change of the queue, Up Next or favourites supersedes a CUE queue
    // still being built.
    if (m_cueQueueBuild.isRunning())
        m_cueQueueBuild.cancel();
    if (availabilityChanged) {
        assign(m_hasPlayableTracks, m_queue.hasAvailableTrack(), &QueueTransport::hasPlayableTracksChanged);
        assign(m_hasMissingTracks, m_queue.hasUnavailableTrack(), &QueueTransport::hasMissingTracksChanged);
    }
    if (contentChanged) {
        m_host.cancelIndexBuilds();
        m_trackContentRevision = nextRevision(m_trackContentRevision);
    }
    m_playlistRevision = nextRevision(m_playlistRevision);
    Q_EMIT playlistRevisionChanged();
}

void QueueTransport::showPlayerMessage(const QString& message)
{
    m_host.setErrorMessage(message);
}

void QueueTransport::handleRemoteNext()
{
    playNext();
}

void QueueTransport::publishRemoteQueueAbilities()
{
    // Play starts the first playable entry when nothing is loaded, and Next
    // and Previous wrap around the queue: each works exactly when the queue
    // holds something playable.
    const bool playable = m_queue.hasAvailableTrack();
    m_host.setRemoteQueueAbilities({playable, playable, playable});
}

} // namespace vesk

#include "moc_QueueTransport.cpp"
