#pragma once

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueModes.h"

#include "playback/RemoteQueueAbilities.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

struct LibraryTrackRecord;

class ABLoop;
class QueueNavigation;
class TrackEnd;

// The queue and its transport: starting a track, play/pause, next,
// previous, seeking, repeat cycling, removal and the bookkeeping after
// every change of the queue; the engine's messages and the desktop's
// controls. It owns the playing, progress and duration values and the
// queue's availability marks and revisions; the current index, the
// settings, the engine and the artwork are the host's. Main thread only.
class QueueTransport : public QObject {
    Q_OBJECT

public:
    inline static const QString kTrackUnavailableMessage =
        QStringLiteral("The selected track is no longer available at its saved path.");

    // What the transport reads and calls in its owner.
    class Host {
    public:
        virtual bool shuffleMode() const = 0;
        virtual RepeatMode repeatMode() const = 0;
        virtual void setRepeatMode(RepeatMode mode) = 0;
        virtual std::optional<LibraryTrackRecord> libraryRecord(const QString& trackID) const = 0;
        virtual void setTracksValue(QList<Track> tracks) = 0;
        virtual void setCurrentIndexValue(std::optional<qsizetype> index) = 0;
        // The queue's entries, or its current index, changed in place.
        virtual void notifyTracksChanged() = 0;
        virtual void notifyCurrentIndexChanged() = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        // Takes the favourite mark off these tracks (and saves the marks).
        virtual void removeFavorites(const QSet<QString>& trackIDs) = 0;
        // Loads the queue's current track into the player, through the
        // prepared-audio cache for the formats the player cannot open;
        // answers whether it went through preparation.
        virtual bool loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume) = 0;
        virtual void refreshCurrentArtwork(const Track& track) = 0;
        virtual void resetCurrentArtwork() = 0;
        virtual void refreshUpcomingTrackPreparation() = 0;
        virtual void schedulePlaybackStateSave() = 0;
        virtual void clearSavedPlaybackState() = 0;
        // The queue's view indexes are out of date.
        virtual void cancelIndexBuilds() = 0;
        virtual void stopPlayer() = 0;
        // Stops the player with `track`, which cannot be played, named as
        // the current track where the desktop shows what plays.
        virtual void stopPlayerAtUnplayableTrack(const Track& track) = 0;
        virtual void togglePlayerPlayPause() = 0;
        // In file time.
        virtual void seekPlayer(double seconds) = 0;
        // Has the player report an end of the current track that its output
        // has played already, which moves the queue on as any end does.
        virtual void reportHeardTrackEnd() = 0;
        // While an end is reported: the track whose audio followed the
        // current track's last frame in the output, heard already; none when
        // nothing did (PlayerEngine::followingTrackID).
        virtual std::optional<QString> trackFollowingTheEnd() const = 0;
        virtual void setRemoteQueueAbilities(const RemoteQueueAbilities& abilities) = 0;

    protected:
        ~Host() = default;
    };

    // `cueQueueBuild` is the slot of a CUE queue still being built, which
    // any change of the queue supersedes.
    QueueTransport(Host& host, PlaybackQueue& queue, QueueNavigation& navigation, TrackEnd& trackEnd,
        ABLoop& abLoop, VeskOperationSlot& cueQueueBuild, QObject* parent = nullptr);

    // ---- Published values ----
    bool isPlaying() const { return m_isPlaying; }
    double progress() const { return m_progress; }
    double duration() const { return m_duration; }
    bool hasPlayableTracks() const { return m_hasPlayableTracks; }
    bool hasMissingTracks() const { return m_hasMissingTracks; }
    qint64 playlistRevision() const { return m_playlistRevision; }
    qint64 trackContentRevision() const { return m_trackContentRevision; }

    // Each signals only a real change.
    void setIsPlayingValue(bool playing);
    void setProgressValue(double seconds);
    void setDurationValue(double seconds);

    // ---- Transport ----
    void playTrack(qsizetype index, bool autoplay = true, bool recordHistory = true);
    void togglePlayPause();
    // Next as the desktop's controls ask for it (Up Next, shuffle, repeat).
    void handleRemoteNext();
    void playNext();
    void playPrevious();
    void seek(double seconds);
    // A seek the desktop's controls asked for, in file time.
    void seekToFileTime(double seconds);
    void cycleRepeatMode();
    void removeTracks(const QSet<qsizetype>& offsets);
    // Replaces the whole queue (queue intake and the saved-state restore).
    void replaceQueue(QList<Track> tracks, std::optional<qsizetype> currentIndex);
    void tracksDidChange(bool contentChanged, bool availabilityChanged);
    void showPlayerMessage(const QString& message);
    // Tells the engine what the queue lets the desktop's controls do.
    void publishRemoteQueueAbilities();

    // Where a track starts: its segment's start, else its library start time.
    static double startOffset(const Track& track, const std::optional<LibraryTrackRecord>& record);
    // The track's own volume from its library record.
    static float trackVolume(const std::optional<LibraryTrackRecord>& record);

Q_SIGNALS:
    void isPlayingChanged();
    void progressChanged();
    void durationChanged();
    void hasPlayableTracksChanged();
    void hasMissingTracksChanged();
    void playlistRevisionChanged();

private:
    // Stores `value` and announces it when it differs from what was there.
    template <typename T>
    void assign(T& field, const T& value, void (QueueTransport::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    // Moves the current track's play head, whatever the output played since.
    void seekWithinCurrent(double seconds);

    // Whether the entry at `index` can play; a local file found missing
    // becomes unavailable, and with `stopIfMissing` the player stops there.
    bool checkTrackAvailability(qsizetype index, bool stopIfMissing);

    Host& m_host;
    PlaybackQueue& m_queue;
    QueueNavigation& m_navigation;
    TrackEnd& m_trackEnd;
    ABLoop& m_abLoop;
    VeskOperationSlot& m_cueQueueBuild;
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    bool m_hasPlayableTracks = false;
    bool m_hasMissingTracks = false;
    qint64 m_playlistRevision = 0;
    qint64 m_trackContentRevision = 0;
};

} // namespace vesk
