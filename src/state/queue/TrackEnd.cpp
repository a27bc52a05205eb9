// What the queue does with the engine's reports: progress relative to the
// current segment, a segment's or a trimmed track's own end, the end of a
// track (repeat, Up Next, the next track, the end of the queue) and play
// counting.

#include "state/queue/TrackEnd.h"

#include "state/queue/QueueNavigation.h"
#include "library/LibraryTrackRecord.h"

#include <cmath>
#include <utility>

namespace vesk {

namespace {

double nonNegativeOrZero(double value)
{
    return value >= 0 ? value : 0;  // NaN compares false and gives 0 too
}

} // namespace

TrackEnd::TrackEnd(Host& host, const PlaybackQueue& queue, QueueNavigation& navigation)
    : m_host(host)
    , m_queue(queue)
    , m_navigation(navigation)
{
}

void TrackEnd::handlePlayerProgress(double time, double duration)
{
    const std::optional<Track> current = m_host.currentTrack();
    const double start = current && current->segmentStart ? *current->segmentStart : 0;
    const double end = current && current->segmentEnd ? *current->segmentEnd : duration;
    const double progress = nonNegativeOrZero(time - start);
    m_host.setProgressValue(progress);
    m_host.setDurationValue(nonNegativeOrZero(end - start));
    m_host.persistProgressIfNeeded(progress);

    if (!m_host.isPlaying() || m_isHandlingCustomTrackEnd || !current)
        return;
    const std::optional<double> endTime = customEndTime(*current);
    if (!endTime || time < *endTime)
        return;
    // The next track's load reports progress synchronously; the flag keeps
    // that report from ending the new track at once.
    m_isHandlingCustomTrackEnd = true;
    m_host.pausePlayer();
    moveOn(true, m_host.repeatMode());
    m_isHandlingCustomTrackEnd = false;
}

std::optional<double> TrackEnd::customEndTime(const Track& track) const
{
    if (track.segmentEnd)
        return track.segmentEnd;
    const std::optional<LibraryTrackRecord> record = m_host.libraryRecord(track.id);
    if (!record || !record->endTime || !std::isfinite(*record->endTime))
        return std::nullopt;
    const double bound = std::isfinite(record->startTime) && record->startTime > 0 ? record->startTime : 0;
    if (*record->endTime <= bound)
        return std::nullopt;
    return record->endTime;
}

void TrackEnd::handleTrackEnd()
{
    moveOn(m_host.isPlaying(), repeatForReportedEnd());
}

void TrackEnd::repeatModeWillChange(RepeatMode before)
{
    if (m_repeatLeftLate.empty()) {
        if (!m_host.outputHoldsTrackEnd())
            return;
        m_host.changeWhatFollowsTheEndOnlyInTime();
    }
    m_repeatLeftLate.push_back(before);
}

RepeatMode TrackEnd::repeatForReportedEnd()
{
    const RepeatMode now = m_host.repeatMode();
    const std::vector<RepeatMode> left = std::exchange(m_repeatLeftLate, {});
    if (left.empty())
        return now;
    // The mode changed while the output held this end. A mode is heard
    // there when what it calls for followed the end (nothing, for a queue
    // that it ends): the new one first, else the last mode passed through
    // whose track followed in time. Otherwise the end was heard as the mode
    // the output was given it under said, and the queue goes on as it says
    // rather than start something else after a gap, or cut short what the
    // output plays already.
    const std::optional<QString> followed = m_host.trackFollowingTheEnd();
    const auto heardAs = [&](RepeatMode mode) {
        const std::optional<qsizetype> wanted = upcomingIndex(mode);
        return wanted ? m_queue.isValidIndex(*wanted) && followed == m_queue.tracks()[*wanted].id
                      : !followed.has_value();
    };
    if (heardAs(now))
        return now;
    for (auto mode = left.rbegin(); mode != left.rend(); ++mode) {
        if (heardAs(*mode))
            return *mode;
    }
    return left.front();
}

std::optional<qsizetype> TrackEnd::upcomingIndex(RepeatMode repeat)
{
    if (m_queue.isEmpty())
        return std::nullopt;
    // Repeat one plays the track again whatever else waits (Up Next, the
    // shuffle cycle, the end of the queue): its last frame joins its own
    // first, with no frame of another track between.
    if (repeat == RepeatMode::one)
        return repeatedIndex();
    return m_navigation.upcomingIndex(repeat == RepeatMode::all);
}

qsizetype TrackEnd::repeatedIndex() const
{
    return m_queue.currentIndex().value_or(0);
}

void TrackEnd::moveOn(bool playing, RepeatMode repeat)
{
    if (m_queue.isEmpty())
        return;
    if (repeat == RepeatMode::one) {
        m_host.playTrack(repeatedIndex(), playing);
        return;
    }
    if (const std::optional<qsizetype> index = m_navigation.nextToPlay(repeat == RepeatMode::all)) {
        m_host.playTrack(*index, playing);
        return;
    }
    // Nothing left to play, also with repeat all when the only playable
    // track is the one that just ended while shuffling.
    applyQueueEndedHandling();
}

void TrackEnd::applyQueueEndedHandling()
{
    m_host.setIsPlayingValue(false);
    m_host.setProgressValue(0);
    const std::optional<Track> current = m_host.currentTrack();
    m_host.seekPlayer(current && current->segmentStart ? *current->segmentStart : 0);
    m_host.pausePlayer();
    m_host.schedulePlaybackStateSave();
}

void TrackEnd::handlePlayerTrackEnded()
{
    if (m_host.endStreamSession())
        return;
    handleTrackEnd();
}

void TrackEnd::handlePlayingChanged(bool playing)
{
    m_host.setIsPlayingValue(playing);
    if (playing) {
        const std::optional<Track> current = m_host.currentTrack();
        if (current && m_lastCountedPlaybackTrackID != current->id) {
            m_lastCountedPlaybackTrackID = current->id;
            m_host.countPlay(current->id);
        }
    }
    m_host.schedulePlaybackStateSave();
}

} // namespace vesk
