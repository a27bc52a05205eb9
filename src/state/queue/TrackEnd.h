#pragma once

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueModes.h"

#include "core/Track.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

struct LibraryTrackRecord;

class QueueNavigation;

// What the queue does with the engine's reports about the current track:
// progress in the track's own time (relative to a CUE segment), the end of
// a segment or of a track trimmed in the library, the end of a track
// (repeat one, Up Next, the next entry, the end of the queue) and counting
// each start as one play. The published values and the engine are the
// host's. Main thread only.
class TrackEnd {
public:
    // What the track end reads and calls in its owner.
    class Host {
    public:
        virtual std::optional<Track> currentTrack() const = 0;
        virtual bool isPlaying() const = 0;
        virtual RepeatMode repeatMode() const = 0;
        virtual std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const = 0;
        virtual void setProgressValue(double seconds) = 0;
        virtual void setDurationValue(double seconds) = 0;
        virtual void setIsPlayingValue(bool playing) = 0;
        virtual void persistProgressIfNeeded(double progressSeconds) = 0;
        virtual void schedulePlaybackStateSave() = 0;
        // Notes a play of the track in its library record.
        virtual void countPlay(const QString& trackID) = 0;
        virtual void pausePlayer() = 0;
        // In file time.
        virtual void seekPlayer(double seconds) = 0;
        // Starts the entry at `index` as the next track: playing, or loaded
        // and paused at its start when the user has paused.
        virtual void playTrack(qsizetype index, bool playing) = 0;
        // Ends a radio or podcast session, whose stream ended, and answers
        // whether there was one.
        virtual bool endStreamSession() = 0;
        // The engine's output holds the current track's end already, or has
        // played it (see PlayerEngine::holdsCurrentTrackEnd).
        virtual bool outputHoldsTrackEnd() const = 0;
        // While an end is reported: the track that followed it in the output
        // without a gap; none when nothing did (PlayerEngine::followingTrackID).
        virtual std::optional<QString> trackFollowingTheEnd() const = 0;
        // What follows the current track's end in the output changes there
        // only where it can still be heard in time; otherwise what the
        // output has begun after it stays
        // (PlayerEngine::changeWhatFollowsTheEndOnlyInTime).
        virtual void changeWhatFollowsTheEndOnlyInTime() = 0;

    protected:
        ~Host() = default;
    };

    TrackEnd(Host& host, const PlaybackQueue& queue, QueueNavigation& navigation);

    void handlePlayerProgress(double time, double duration);
    void handlePlayingChanged(bool playing);
    void handlePlayerTrackEnded();
    // What follows the current track starts, playing as long as the user
    // means the music to play: an end heard just before a pause, and
    // reported after it, moves on to the next track but leaves it paused.
    void handleTrackEnd();
    // Another track starts: its first playing report counts a play again.
    void trackStarted()
    {
        m_lastCountedPlaybackTrackID.reset();
        m_repeatLeftLate.clear();
    }
    // The entry the end of the current track would start, consuming
    // nothing: what the gapless preparation has follow the current track.
    std::optional<qsizetype> upcomingIndex() { return upcomingIndex(m_host.repeatMode()); }
    // The repeat mode is about to change from `before`. Once the output
    // holds the current track's end, what follows it there was decided by
    // `before`: the end plays out as `before` says, and the window with
    // it, unless what the new mode calls for followed the end in time (or
    // what a mode passed through on the way did, the last change that could
    // still be heard there). The output is told to give up what it has
    // begun after the end only for what can be heard there in time, so that
    // it never plays a piece of one track and then another, nor silence
    // where none was.
    void repeatModeWillChange(RepeatMode before);
    // The player was asked to move the play head within the current track:
    // once it has, the end is no longer the one the output held at a late
    // change (a seek too late to be heard there is dropped, and that end
    // plays out as it was going to).
    void positionMoved()
    {
        if (!m_host.outputHoldsTrackEnd())
            m_repeatLeftLate.clear();
    }

private:
    // Where the track ends before its file does: a segment's end, or a
    // library end time after the start; none for the file's own end.
    std::optional<double> customEndTime(const Track& track) const;
    // Nothing follows: the engine has stopped, so the state must not go on
    // saying it plays.
    void applyQueueEndedHandling();
    void moveOn(bool playing, RepeatMode repeat);
    std::optional<qsizetype> upcomingIndex(RepeatMode repeat);
    // The repeat mode the end just reported plays out under.
    RepeatMode repeatForReportedEnd();
    // What repeat one plays again.
    qsizetype repeatedIndex() const;

    Host& m_host;
    const PlaybackQueue& m_queue;
    QueueNavigation& m_navigation;
    std::optional<QString> m_lastCountedPlaybackTrackID;
    bool m_isHandlingCustomTrackEnd = false;
    // The repeat modes left since the output held the current track's end,
    // the one it was given the end under first (see repeatModeWillChange).
    std::vector<RepeatMode> m_repeatLeftLate;
};

} // namespace vesk
