// The queue and its transport: starting a track, play/pause, next,
// previous, seeking, repeat cycling, removal and the bookkeeping after
// every change of the queue; the engine's messages and the desktop's
// controls.

#include "state/appstate/AppState.h"

#include "state/queue/RevisionCounter.h"

#include "library/MusicLibraryStore.h"

#include "core/VeskPaths.h"

#include <QFileInfo>

#include <cmath>

namespace vesk {

namespace {

// Compares the scheme without regard to case: HTTP and https addresses count, while a local file
// or another scheme such as ftp does not.
bool isWebStream(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return !url.isLocalFile() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// An invalid index changes nothing, and an unavailable track ends the call before any load.
// Otherwise the index, progress, duration and error are set before the engine gets the track,
// because a load can report progress synchronously and that report is read against the current
// track.
void AppState::playTrack(qsizetype index, bool autoplay, bool recordHistory)
{
    if (!m_queue.isValidIndex(index))
        return;
    // Passing true makes a missing track the current one, with the player stopped, instead of
    // leaving the earlier track running.
    if (!checkTrackAvailability(index, true))
        return;
    setCurrentIndexValue(index);
    setProgressValue(0);
    setDurationValue(0);
    setErrorMessage(std::nullopt);
    if (m_shuffleMode)
        m_navigation.recordShuffleSelection(index, recordHistory);

    // A copy, so the calls below do not depend on the queue's entry staying in place.
    const Track track = m_queue.tracks()[index];
    const std::optional<LibraryTrackRecord> record = m_library->record(track.id);
    m_trackEnd.trackStarted();
    m_abLoop.clear();

    const bool needsPreparation = loadCurrentTrack(track, autoplay, startOffset(track, record), trackVolume(record));
    refreshCurrentArtwork(track);
    // When the load reports that this track itself needs preparation, the upcoming track's
    // preparation is not refreshed here.
    if (!needsPreparation)
        refreshUpcomingTrackPreparation();
    schedulePlaybackStateSave();
}

// A segment's own start wins over the library's start time. With a segment start of 180 and a
// record start of 12 the result is 180; without the segment it is 12. A missing, negative or
// non-finite start gives 0.
double AppState::startOffset(const Track& track, const std::optional<LibraryTrackRecord>& record) const
{
    if (track.segmentStart)
        return *track.segmentStart;
    if (record && std::isfinite(record->startTime) && record->startTime > 0)
        return record->startTime;
    return 0;
}

float AppState::trackVolume(const std::optional<LibraryTrackRecord>& record) const
{
    if (!record || !std::isfinite(record->customVolume))
        return 1.0f;
    if (record->customVolume <= 0)
        return 0.0f;
    return float(std::min(record->customVolume, double(PlayerEngine::kTrackVolumeMax)));
}

// A web stream is answered from its flag alone, since there is no file to look for. A local track
// still marked available is checked on disk and marked unavailable if its file has gone; one
// already marked unavailable is not looked up again here.
bool AppState::checkTrackAvailability(qsizetype index, bool stopIfMissing)
{
    if (!m_queue.isValidIndex(index))
        return false;
    const Track track = m_queue.tracks()[index];
    if (!track.url.scheme().isEmpty() && isWebStream(track.url))
        return track.isAvailable;

    if (track.isAvailable) {
        const QFileInfo info(VeskPaths::path(track.url));
        // A folder at the track's path counts as missing too.
        if (info.exists() && !info.isDir())
            return true;
        Track missing = track;
        missing.isAvailable = false;
        m_queue.replaceTrack(index, missing);
        Q_EMIT tracksChanged();
        // Only the availability changed, so the content revision stays as it is and running index
        // builds are not cancelled.
        tracksDidChange(false, true);
        schedulePlaybackStateSave();
    }
    if (stopIfMissing) {
        setCurrentIndexValue(index);
        setProgressValue(0);
        setDurationValue(0);
        setIsPlayingValue(false);
        resetCurrentArtwork();
        m_player->stop();
    }
    setErrorMessage(kTrackUnavailableMessage);
    return false;
}

// With a playable current track the engine toggles; otherwise playback starts at the first
// available entry, if there is one.
void AppState::togglePlayPause()
{
    const std::optional<Track> current = currentTrack();
    if (current && current->isAvailable) {
        m_player->togglePlayPause();
        return;
    }
    if (const std::optional<qsizetype> first = m_queue.firstAvailableIndex())
        playTrack(*first, true, true);
}

void AppState::playNext()
{
    if (m_queue.isEmpty())
        return;
    // Wraps whatever the repeat mode is, so a request for the next track at the end of the queue
    // can go back to its beginning.
    if (const std::optional<qsizetype> index = m_navigation.nextToPlay(true))
        playTrack(*index, true, true);
}

// Past the restart threshold this returns to the start of the current track. Before it, the
// shuffle history is tried first and then the previous entry, with wrapping.
void AppState::playPrevious()
{
    if (m_queue.isEmpty())
        return;
    if (currentTrack() && m_progress > QueueNavigation::kRestartThresholdSeconds) {
        seek(0);
        return;
    }
    if (const std::optional<qsizetype> previous = m_navigation.stepBackInShuffleHistory()) {
        // Not recorded, so stepping back does not add the track to the history again.
        playTrack(*previous, true, false);
        return;
    }
    if (const std::optional<qsizetype> index = m_navigation.previousTrackIndex(true))
        playTrack(*index, true, true);
}

// Takes seconds relative to the current segment and ignores negative and non-finite values. With a
// segment starting at 180 and lasting 200, a seek to 250 is limited to 200 and reaches the engine
// as 380.
void AppState::seek(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return;
    // While the duration is still 0, as right after a track starts, there is no upper limit to
    // apply.
    if (std::isfinite(m_duration) && m_duration > 0)
        seconds = std::min(seconds, m_duration);
    setProgressValue(seconds);
    const std::optional<Track> current = currentTrack();
    const double offset = current && current->segmentStart ? *current->segmentStart : 0;
    m_player->seek(seconds + offset);
    schedulePlaybackStateSave();
}

void AppState::cycleRepeatMode()
{
    switch (m_repeatMode) {
    case RepeatMode::off: setRepeatMode(RepeatMode::all); break;
    case RepeatMode::all: setRepeatMode(RepeatMode::one); break;
    case RepeatMode::one: setRepeatMode(RepeatMode::off); break;
    }
    // The repeat mode has a say in what plays after the current track, so the preparation made for
    // the old mode is looked at again.
    refreshUpcomingTrackPreparation();
    schedulePlaybackStateSave();
}

void AppState::removeTracks(const QSet<qsizetype>& offsets)
{
    // Read before the removal, so that a replacement for the current track starts playing only if
    // playback was on.
    const bool wasPlaying = m_isPlaying;
    const std::optional<qsizetype> currentBefore = m_queue.currentIndex();
    const PlaybackQueue::Removal removal = m_queue.removeTracks(offsets);
    Q_EMIT tracksChanged();
    if (m_queue.currentIndex() != currentBefore)
        Q_EMIT currentIndexChanged();

    // A track taken out of the queue loses its favourite mark here (its
    // library record keeps its own flag) and its Up Next entries.
    setFavoritesValue(m_favoriteTrackIDs - removal.removedIDs);
    scheduleFavoritePersistence();
    m_navigation.dropFromUpNext(removal.removedIDs);
    tracksDidChange(true, true);

    if (!m_queue.isEmpty()) {
        resetShuffleQueue();
        // The entry that moved into the smallest removed offset takes over, or the last one if
        // none did. Removing offsets 3 and 4 from five entries leaves three, so min(3, 2) selects
        // index 2.
        if (removal.currentRemoved)
            playTrack(std::min(removal.smallestOffset, m_queue.count() - 1), wasPlaying, true);
        refreshUpcomingTrackPreparation();
        schedulePlaybackStateSave();
        return;
    }
    // Nothing is left to play, so the position, artwork, engine and saved playback state are
    // cleared as well.
    setCurrentIndexValue(std::nullopt);
    setProgressValue(0);
    setDurationValue(0);
    setIsPlayingValue(false);
    resetCurrentArtwork();
    m_player->stop();
    resetShuffleQueue();
    clearSavedPlaybackState();
}

// The tracks go in before the index that refers to them, and the shuffle reset comes after both
// because it reads them.
void AppState::replaceQueue(QList<Track> tracks, std::optional<qsizetype> currentIndex)
{
    setTracksValue(std::move(tracks));
    setCurrentIndexValue(currentIndex);
    m_queue.rebuildPathSnapshot();
    resetShuffleQueue();
    tracksDidChange(true, true);
}

// Content changes cancel index builds and advance the content revision; availability changes
// recompute the playable and missing flags. The playlist revision advances on every call,
// whichever flags are set.
void AppState::tracksDidChange(bool contentChanged, bool availabilityChanged)
{
    // Any change of the queue, Up Next or favourites supersedes a CUE queue
    // still being built.
    if (m_operations.cueQueueBuild.isRunning())
        m_operations.cueQueueBuild.cancel();
    if (availabilityChanged) {
        assign(m_hasPlayableTracks, m_queue.hasAvailableTrack(), &AppState::hasPlayableTracksChanged);
        assign(m_hasMissingTracks, m_queue.hasUnavailableTrack(), &AppState::hasMissingTracksChanged);
    }
    if (contentChanged) {
        cancelIndexBuilds();
        m_trackContentRevision = nextRevision(m_trackContentRevision);
    }
    m_playlistRevision = nextRevision(m_playlistRevision);
    Q_EMIT playlistRevisionChanged();
}

void AppState::showPlayerMessage(const QString& message)
{
    setErrorMessage(message);
}

void AppState::handleRemoteNext()
{
    playNext();
}

void AppState::publishRemoteQueueAbilities()
{
    // Play starts the first playable entry when nothing is loaded, and Next
    // and Previous wrap around the queue: each works exactly when the queue
    // holds something playable.
    const bool playable = m_queue.hasAvailableTrack();
    m_player->setRemoteQueueAbilities({playable, playable, playable});
}

} // namespace vesk
