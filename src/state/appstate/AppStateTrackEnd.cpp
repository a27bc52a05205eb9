// What the state does with the engine's reports: progress relative to the
// current segment, a segment's or a trimmed track's own end, the end of a
// track (repeat, Up Next, the next track, the end of the queue), play
// counting and the engine's messages.

#include "state/appstate/AppState.h"

#include "library/MusicLibraryStore.h"

#include <QDateTime>

#include <cmath>

namespace vesk {

namespace {

double nonNegativeOrZero(double value)
{
    return value >= 0 ? value : 0;  // NaN compares false and gives 0 too
}

} // namespace

void AppState::handlePlayerProgress(double time, double duration)
{
    const std::optional<Track> current = currentTrack();
    const double start = current && current->segmentStart ? *current->segmentStart : 0;
    const double end = current && current->segmentEnd ? *current->segmentEnd : duration;
    setProgressValue(nonNegativeOrZero(time - start));
    setDurationValue(nonNegativeOrZero(end - start));
    persistProgressIfNeeded(m_progress);

    if (!m_isPlaying || m_isHandlingCustomTrackEnd || !current)
        return;
    const std::optional<double> endTime = customEndTime(*current);
    if (!endTime || time < *endTime)
        return;
    // The next track's load reports progress synchronously; the flag keeps
    // that report from ending the new track at once.
    m_isHandlingCustomTrackEnd = true;
    m_player->pause();
    handleTrackEnd();
    m_isHandlingCustomTrackEnd = false;
}

std::optional<double> AppState::customEndTime(const Track& track) const
{
    if (track.segmentEnd)
        return track.segmentEnd;
    const std::optional<LibraryTrackRecord> record = m_library->record(track.id);
    if (!record || !record->endTime || !std::isfinite(*record->endTime))
        return std::nullopt;
    const double bound = std::isfinite(record->startTime) && record->startTime > 0 ? record->startTime : 0;
    if (*record->endTime <= bound)
        return std::nullopt;
    return record->endTime;
}

void AppState::handleTrackEnd()
{
    if (m_queue.isEmpty())
        return;
    if (m_repeatMode == RepeatMode::one) {
        playTrack(m_queue.currentIndex().value_or(0), true, true);
        return;
    }
    if (const std::optional<qsizetype> index = m_navigation.nextToPlay(m_repeatMode == RepeatMode::all)) {
        playTrack(*index, true, true);
        return;
    }
    // Nothing left to play, also with repeat all when the only playable
    // track is the one that just ended while shuffling: the engine has
    // stopped, so the state must not go on saying it plays.
    applyQueueEndedHandling();
}

void AppState::applyQueueEndedHandling()
{
    setIsPlayingValue(false);
    setProgressValue(0);
    const std::optional<Track> current = currentTrack();
    m_player->seek(current && current->segmentStart ? *current->segmentStart : 0);
    m_player->pause();
    schedulePlaybackStateSave();
}

void AppState::handlePlayerTrackEnded()
{
    if (m_isStreamingRadio) {
        m_services->restoreQueueSnapshot(*this, TemporarySession::radio, true);
        return;
    }
    if (m_isStreamingPodcast) {
        m_services->restoreQueueSnapshot(*this, TemporarySession::podcast, true);
        return;
    }
    handleTrackEnd();
}

void AppState::handlePlayingChanged(bool playing)
{
    setIsPlayingValue(playing);
    if (playing) {
        const std::optional<Track> current = currentTrack();
        if (current && m_lastCountedPlaybackTrackID != current->id) {
            m_lastCountedPlaybackTrackID = current->id;
            m_library->updateRecord(current->id, QDateTime::currentDateTimeUtc());
        }
    }
    schedulePlaybackStateSave();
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
