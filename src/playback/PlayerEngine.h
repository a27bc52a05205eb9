#pragma once

#include "AudioOutputPolicy.h"
#include "MainWindowVisibility.h"
#include "ReplayGain.h"
#include "VeskPlayerFileProbe.h"
#include "playback/AudioDSPConfiguration.h"
#include "playback/RemoteQueueAbilities.h"
#include "playback/tap/AudioMeterBallistics.h"
#include "playback/tap/StereoMeterReading.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AudioDeviceReserver;
class AudioOutputController;
class AudioOutputDeviceSource;
class PlayerOutputOpener;
class VeskAudioMeterTap;
class VeskMediaPlayer;
class VeskMprisService;
class VeskPlayerItem;

// The one playback engine: plays one `Track` at a time on a single media
// player, one player item per track. It owns no queue; its owner decides
// what plays next and hears back through the seven callbacks.
//
// Volume is the user's volume × ReplayGain factor × the track's factor,
// clamped to 0…1; with soft transitions a start fades in over 0.35 s in ten
// steps. The next track can be prepared ahead; when it is the next one
// played from its start, it follows the current one without a gap. An A-B
// loop and a CUE segment's end are exact: the item itself ends there, and a
// loop's next lap follows its end without a gap, as a next track does.
// Remote commands and Now Playing are MPRIS on the session bus.
//
// Main thread only. Every asynchronous continuation carries the token of the
// work it belongs to (and the item, for item work) and does nothing once
// that work is no longer current. Times in and out are seconds of the file;
// only Now Playing shows times relative to a CUE segment.
class PlayerEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(vesk::StereoMeterReading meterReading READ meterReading NOTIFY meterReadingChanged)
public:
    static constexpr float kInitialVolume = 0.9f;
    static constexpr double kTimeObserverIntervalSeconds = 1.0;
    static constexpr double kSeekToleranceSeconds = 0.05;
    static constexpr double kSoftFadeInSeconds = 0.35;
    static constexpr int kVolumeRampSteps = 10;
    static constexpr double kMinimumRampStepSeconds = 0.02;
    static constexpr double kRemoteSeekStepSeconds = 2.0;
    static constexpr int kRemoteSeekIntervalMs = 250;
    static constexpr double kMeterPollIntervalSeconds = 0.033333333;
    static constexpr float kTrackVolumeMax = 2.0f;
    inline static const QString kUnreadableFileMessage = QStringLiteral("Unsupported or unreadable audio file.");
    inline static const QString kNowPlayingArtist = QStringLiteral("Vesk");

    // What the engine plays through; the default is the real thing (ALSA
    // devices, cards reserved over the session bus).
    struct Dependencies {
        std::shared_ptr<AudioOutputDeviceSource> deviceSource;
        // Must outlive the engine; none: reservations over the session bus.
        AudioDeviceReserver* reserver = nullptr;
    };

    // The Now Playing information as last published.
    struct NowPlayingInfo {
        QString title;
        QString artist;
        double elapsedSeconds = 0;   // segment-relative
        double rate = 0;
        std::optional<double> durationSeconds; // segment-relative, when > 0
        QUrl artworkUrl;             // private file:// URL, when artwork is set
    };

    enum class RemoteSeekEvent { BeginSeeking, EndSeeking };

    PlayerEngine();
    explicit PlayerEngine(Dependencies dependencies);
    ~PlayerEngine() override;

    // Callbacks, set once by the owner; each is called synchronously on the
    // main thread, and unset ones are skipped.
    std::function<void(double time, double duration)> onProgressChanged;
    std::function<void(bool playing)> onPlayingChanged;
    std::function<void()> onTrackEnded;
    std::function<void(const QString& message)> onPlaybackFailed;
    std::function<void(const QString& message)> onOutputPolicyWarning;
    std::function<void()> onRemoteNext;
    std::function<void()> onRemotePrevious;
    // Play or PlayPause from the desktop while no track is loaded: the owner
    // may start one. Unset: the engine reports that it does not play.
    std::function<void()> onRemotePlayWithoutTrack;
    // Play, Pause or PlayPause from the desktop, applied to the loaded
    // track: whether the user now means the music to play.
    std::function<void(bool playing)> onRemotePlayPause;
    // A volume (0…1) set from the desktop: the owner applies it through
    // setVolume, so its own record follows. Unset: the engine applies it.
    std::function<void(float volume)> onRemoteVolume;
    // A position set from the desktop (SetPosition or Seek), in file
    // seconds, already kept within the track or segment: the owner seeks
    // through its own transport, so that its position and what it saves
    // follow at once, as for a seek from its window. Unset: the engine seeks.
    std::function<void(double seconds)> onRemoteSeek;
    // A new title of the current item's stream, with the id of the track
    // it belongs to; titles of an item no longer current never arrive.
    std::function<void(const QString& trackID, const QString& title)> onStreamTitle;

    // Transport.
    void play(const Track& track, bool autoplay, double startTime, float trackVolume);
    void pause();
    void togglePlayPause();
    void seek(double seconds);
    void stop();
    // Stops as stop() does, while Now Playing goes on naming `track`,
    // paused `elapsedSeconds` into its `lengthSeconds` (0: not known), as
    // the owner shows it: the owner's current track, which cannot be loaded
    // (its file is gone). Play from the desktop then goes to the owner, as
    // with no track. The next play or stop ends it.
    void stopAtUnplayableTrack(const Track& track, double elapsedSeconds = 0, double lengthSeconds = 0);
    void updateCurrentTrack(const Track& track);
    void shutdown();
    // Reports what is heard now through onProgressChanged (the exact
    // position, between the periodic ticks); nothing while no track is
    // loaded, or while it opens or moves to its start position.
    void reportHeardPosition();

    // The file time heard at this moment, as the desktop's Position reads
    // it (between the periodic reports too); none while no track is loaded.
    std::optional<double> heardTime() const;

    std::optional<Track> currentTrack() const { return m_currentTrack; }
    // Whether the loaded track's file is open and read: it plays from that
    // file to its end whatever becomes of its name meanwhile.
    bool hasOpenTrack() const;
    // The user's intent to be playing, which the transport treats as playing.
    bool shouldPlayWhenReady() const { return m_shouldPlayWhenReady; }

    // Volume, ReplayGain, soft transitions.
    void setVolume(float volume);
    void setReplayGainEnabled(bool enabled);
    void setSoftTransitionsEnabled(bool enabled);
    float composedVolume() const;
    float replayGainMultiplier() const { return m_replayGainMultiplier; }

    // Gapless preparation of the track that will play next (none: nothing).
    // `trackVolume` is the track's own factor, as play will be given it: the
    // prepared track is heard at its level from its first frame after a join.
    void prepareUpcomingTrack(const std::optional<Track>& track, float trackVolume = 1.0f);
    std::optional<QString> preparedUpcomingTrackID() const { return m_preparedUpcomingTrackID; }
    bool hasPreparedUpcomingItem() const { return m_preparedItem != nullptr; }
    // While the end of a track is reported (onTrackEnded): the prepared
    // track that followed its last frame without a gap, which the output
    // plays now; none when the end was heard with nothing after it (what
    // was prepared came too late, or nothing was).
    std::optional<QString> followingTrackID() const;
    // The output holds the current track's end already (it is heard within
    // what the output holds ahead, a fifth of a second), or has played it:
    // a change of what follows may come too late to be heard there.
    bool holdsCurrentTrackEnd() const;
    // Reports now an end of the current track that the output has played
    // already (onTrackEnded as usual), so that a request meant for the track
    // the owner shows is not applied to what follows it.
    void reportEndIfHeard();
    // The owner takes the current track's end as heard under what the output
    // has begun after it, unless the track it asks for next follows there in
    // time (a repeat mode changed once the output held that end). Until the
    // current track is over, a prepared track the output has begun after the
    // end then stays what follows while the one asked for instead
    // (prepareUpcomingTrack) opens, and gives way to it only if that can
    // still be heard right after the last frame; asking for nothing takes it
    // back only while that is in time too. Ended by a seek within the track,
    // a new track and stop.
    void changeWhatFollowsTheEndOnlyInTime() { m_changeWhatFollowsOnlyInTime = true; }

    // A-B loop, in item seconds; invalid bounds are stored as absent.
    void setABLoop(std::optional<double> start, std::optional<double> end);
    std::optional<double> abLoopStart() const { return m_abLoopStart; }
    std::optional<double> abLoopEnd() const { return m_abLoopEnd; }

    // Remote commands (MPRIS) on `bus`; only the first call registers.
    // Returns whether the service is on the bus.
    bool configureRemoteCommands(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Publishes Now Playing; without a rate, 1 while the player plays, else 0.
    // The desktop's playback status follows the transport's settled state
    // instead: playing while the engine means to play (loading, buffering
    // or sounding), paused while a track is loaded otherwise, stopped
    // without one.
    void updateNowPlayingInfo(std::optional<double> playbackRate = std::nullopt);
    void setRemoteQueueAbilities(const RemoteQueueAbilities& abilities);
    const std::optional<NowPlayingInfo>& nowPlayingInfo() const { return m_nowPlaying; }
    // The owner's artwork for the current track (null: none); the owner
    // then calls updateNowPlayingInfo.
    void setCurrentArtwork(const QImage& image);
    // Continuous seeking of the hot keys: 2 s at once, 2 s more every 0.25 s.
    void handleRemoteSeekCommand(RemoteSeekEvent event, int direction);

    // Level meters.
    StereoMeterReading meterReading() const { return m_meterReading; }
    // The main window's visibility; none: no main window (no meters).
    void setMainWindowVisibility(MainWindowVisibility* visibility);

    // Output policy and DSP.
    void setOutputPolicy(const std::optional<QString>& deviceUID, bool matchSampleRate, bool exclusiveMode);
    AudioOutputPolicy outputPolicy() const { return m_outputPolicy; }
    void applyDSPConfiguration(const AudioDSPConfiguration& configuration);
    AudioDSPConfiguration dspConfiguration() const { return m_dspConfiguration; }
    // Exposed for diagnostics and tests.
    VeskMediaPlayer& player() const { return *m_player; }
    AudioOutputController& outputController() const { return *m_outputController; }
    VeskMprisService* remoteCommandService() const { return m_mpris.get(); }
    std::shared_ptr<VeskAudioMeterTap> audioMeterTap() const { return m_audioMeterTap; }

Q_SIGNALS:
    void meterReadingChanged(const vesk::StereoMeterReading& reading);
    // Every volume the engine gives the player (diagnostics and tests).
    void playerVolumeApplied(float volume);

private:
    // Transport (PlayerEngine.cpp).
    void handleItemStatus(QUuid generation, VeskPlayerItem* item, double startSeconds);
    void seekToStartTime(QUuid generation, double startSeconds);
    void startPlayback();
    void handleTick(double seconds);
    void handleItemEnded(VeskPlayerItem* item);
    void handleSeekCompleted(VeskPlayerItem* item);
    void handleOutputFailed(const QString& message);
    void clearCallbacks();
    // `whatFollowsMayPlayOut`: see VeskMediaPlayer::seek.
    void seekItem(double target, bool exact, std::function<void()> completion, bool whatFollowsMayPlayOut = false);
    bool isCurrent(const QUuid& generation, const VeskPlayerItem* item) const;
    double itemDurationOrZero() const;
    // The player's time, or the position a load is still on its way to:
    // until the start seek lands the player reads 0, which the desktop's
    // controls would show as the track's beginning.
    double playerTime() const;
    void releaseCurrentItem();
    void notifyProgress(double time, double duration);
    void notifyPlaying(bool playing);

    // Volume (PlayerEngineVolume.cpp).
    // The current item's ReplayGain factor, from the tags it opened with.
    void refreshReplayGain();
    // A fade-in of the music from where it next starts (see
    // VeskMediaPlayer::fadeIn): ten steps over `durationSeconds`.
    void rampVolume(double durationSeconds);
    void cancelVolumeRamp();
    // The player's volume and the level of the current track's items.
    void applyComposedVolume();
    float replayGainFactorOf(const VeskPlayerItem& item) const;
    // ReplayGain (when on) × `trackVolume`, carried by the item's frames.
    void setItemLevel(VeskPlayerItem& item, float trackVolume) const;

    // Gapless (PlayerEngineGapless.cpp).
    // `keepingWhatFollows`: a prepared item kept following the current
    // item's end (see changeWhatFollowsTheEndOnlyInTime) stays.
    void clearUpcomingPreparation(bool keepingWhatFollows = false);
    // Answers whether a request for the upcoming track was dealt with as
    // changeWhatFollowsTheEndOnlyInTime says; false: prepared as usual.
    bool keepWhatFollowsTheEnd(const std::optional<Track>& track);
    void dropKeptUpcoming();
    void recheckPreparedFile();
    // The prepared file is gone from its path: the item goes, as far as
    // that can still be heard.
    void dropGonePreparedFile();
    void scheduleLastPreparedFileCheck(double seconds);
    void preparedItemReady(QUuid generation, VeskPlayerItem* item);
    void offerPreparedItemToPlayer();
    std::unique_ptr<VeskPlayerItem> takePreparedItem(const Track& track);

    // A-B loop (PlayerEngineABLoop.cpp).
    // Whether the loop is in force: both markers, and the play head not
    // moved past B by the user.
    bool abLoopActive() const;
    // A seek the user asked for, before it is made: to B or past it, the
    // track leaves the loop's lap and plays on to its own end (the markers
    // stay); back before B, the loop is in force again. Answers whether
    // that changed, so that what follows the item is offered again once
    // the seek is made (offerWhatFollowsTheItem).
    bool followUserSeek(double target);
    void offerWhatFollowsTheItem();
    bool abLoopConditionHolds(double seconds) const;
    // The loop is in force and the current item ends at B: what follows its
    // end is the next lap (or the jump back to A), never another track.
    bool endsAtLoopEnd() const;
    void startABLoopJump(double duration);
    void jumpWithinItem(double target, double duration);
    // The current item's end: its CUE segment's, or B while a loop runs
    // (-1: the file's own).
    double wantedItemEnd() const;
    void applyItemEndTime();
    // The jump from B to A without a gap: the same file opened from A to B
    // follows the current item as the next item does at a gapless join.
    void prepareLoopItem();
    void loopItemReady(QUuid generation, VeskPlayerItem* item);
    void offerLoopItemToPlayer();
    void clearLoopItem();
    // The loop item has followed the current one at B: it is the current item now.
    void adoptLoopItem();

    // Remote commands and Now Playing (PlayerEngineRemote.cpp).
    void seekFromRemote(double position);
    // SetPosition: a position in the track `trackID`, applied only while
    // that track is current.
    void setPositionFromRemote(const QString& trackID, double position);
    void startRemoteSeeking(int direction);
    void remoteSeekStep(QUuid generation, double step);
    void cancelRemoteSeek();
    std::pair<double, double> segmentRelativeTimes(double time, double duration) const;
    double segmentStartSeconds() const;
    void refreshNowPlayingElapsedIfNeeded(double time, double duration);
    void clearNowPlayingInfo();
    void pushNowPlayingToService();
    // The loaded track, else the unplayable one the owner keeps current.
    const Track* nowPlayingTrack() const;
    // Its elapsed time and length in seconds, as segmentRelativeTimes gives
    // them for a loaded track; an unplayable one's are where the owner shows it.
    std::pair<double, double> nowPlayingTimes() const;
    void pushAbilitiesToService();
    bool hasLoadedTrack() const;
    void unregisterRemoteCommands();
    void writeArtworkFile();
    void removeArtworkFile();

    // Meters (PlayerEngineMeters.cpp).
    void handleMainWindowEvent(MainWindowVisibility::Event event);
    void refreshMeterPresentationVisibility();
    void updateMeteringState();
    void stopMeterUpdates(bool resetReading);
    void startMeterUpdates();
    void updateMeters();
    void publishMeterReading(const StereoMeterReading& reading, bool force);

    // Output and DSP (PlayerEngineOutput.cpp).
    void applyOutputPolicy(const Track& track);
    void releaseOutputDevice();
    void scheduleMeterTapInstall(VeskPlayerItem* item, QUuid generation);
    void pushDSPConfiguration(const std::optional<AudioDSPConfiguration>& previous);
    void releaseTap();
    std::shared_ptr<VeskAudioMeterTap> makeConfiguredTap() const;

    // The player and its output.
    std::unique_ptr<VeskMediaPlayer> m_player;
    std::unique_ptr<PlayerOutputOpener> m_opener;
    std::shared_ptr<AudioOutputDeviceSource> m_deviceSource;
    std::unique_ptr<AudioDeviceReserver> m_ownReserver;
    std::unique_ptr<AudioOutputController> m_outputController;
    AudioOutputPolicy m_outputPolicy;
    AudioDSPConfiguration m_dspConfiguration = AudioDSPConfiguration::defaultConfiguration();

    // The loaded track.
    std::unique_ptr<VeskPlayerItem> m_item;
    std::optional<Track> m_currentTrack;
    // Named while stopped; see stopAtUnplayableTrack.
    struct UnplayableTrack {
        Track track;
        double elapsedSeconds = 0;
        double lengthSeconds = 0;
    };
    std::optional<UnplayableTrack> m_unplayableTrack;
    QImage m_currentArtwork;
    QUuid m_playbackGeneration = QUuid::createUuid();
    bool m_shouldPlayWhenReady = false;
    std::optional<QUuid> m_readyToPlayHandledGeneration;
    std::optional<double> m_pendingStartSeconds;
    bool m_timeObserverInstalled = false;
    bool m_shutDown = false;

    // Seeks waiting for the player's completion, in the order asked.
    struct PendingSeek {
        QPointer<VeskPlayerItem> item;
        std::function<void()> completion;
    };
    QList<PendingSeek> m_pendingSeeks;

    // Volume.
    float m_baseVolume = kInitialVolume;
    float m_replayGainMultiplier = 1.0f;
    float m_trackVolumeMultiplier = 1.0f;
    bool m_replayGainEnabled = false;
    bool m_softTransitionsEnabled = false;
    // Looks at the prepared file once more just before the join (see
    // scheduleLastPreparedFileCheck).
    QTimer m_lastPreparedFileCheck;

    // Gapless preparation.
    // Shared with the probe task, which may still run when the engine goes.
    std::shared_ptr<VeskPlayerFileProbe> m_upcomingFileProbe = std::make_shared<VeskPlayerFileProbe>();
    VeskOperationSlot m_upcomingAssetTask;
    VeskOperationSlot m_preparedFileCheckTask;
    QUuid m_upcomingAssetGeneration = QUuid::createUuid();
    std::optional<QString> m_preparedUpcomingTrackID;
    std::optional<Track> m_preparedUpcomingTrack;
    float m_preparedTrackVolume = 1.0f;
    std::unique_ptr<VeskPlayerItem> m_preparedItem;  // being opened or ready
    bool m_preparedItemPlayable = false;
    std::shared_ptr<VeskAudioMeterTap> m_preparedTap;
    // See changeWhatFollowsTheEndOnlyInTime.
    bool m_changeWhatFollowsOnlyInTime = false;
    // The prepared item the output has begun after the current item's end,
    // kept there while another is prepared to take its place, or while the
    // output gives it up (its file gone; see dropGonePreparedFile).
    struct KeptUpcoming {
        Track track;
        std::unique_ptr<VeskPlayerItem> item;
        std::shared_ptr<VeskAudioMeterTap> tap;
        float trackVolume = 1.0f;
    };
    std::optional<KeptUpcoming> m_keptUpcoming;

    // A-B loop.
    std::optional<double> m_abLoopStart;
    std::optional<double> m_abLoopEnd;
    bool m_isPerformingABLoopSeek = false;
    // The user moved the play head to B or past it: the loop waits for a
    // seek back before B, or new markers (see followUserSeek).
    bool m_pastABLoopEnd = false;
    // The current item's end moved later once the output held it: where the
    // item goes on from when that end is heard (see applyItemEndTime).
    std::optional<double> m_goOnFromEnd;
    std::unique_ptr<VeskPlayerItem> m_loopItem;  // being opened or ready
    std::shared_ptr<VeskAudioMeterTap> m_loopTap; // set once the lap item is ready to play
    QUuid m_loopItemGeneration = QUuid::createUuid();

    // Remote commands and Now Playing.
    std::unique_ptr<VeskMprisService> m_mpris;
    bool m_remoteCommandsConfigured = false;
    QList<QMetaObject::Connection> m_remoteCommandTargets;
    RemoteQueueAbilities m_remoteQueueAbilities;
    QTimer m_remoteSeekTimer;
    QUuid m_remoteSeekGeneration;
    std::optional<int64_t> m_lastNowPlayingElapsedSecond;
    std::optional<NowPlayingInfo> m_nowPlaying;
    QString m_artworkFilePath;

    // Meters.
    StereoMeterReading m_meterReading;
    AudioMeterBallistics m_meterBallistics;
    QTimer m_meterUpdateTimer;
    std::optional<double> m_lastMeterUpdateUptime;
    QPointer<MainWindowVisibility> m_windowVisibility;
    QList<QMetaObject::Connection> m_meterVisibilityObserverTokens;
    bool m_meterPresentationVisible = false;
    bool m_isMainWindowInLiveResize = false;

    // The processing tap of the current item.
    std::shared_ptr<VeskAudioMeterTap> m_audioMeterTap;
    QUuid m_meterTapInstallGeneration = QUuid::createUuid();
    bool m_meterTapInstallPending = false;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::StereoMeterReading)
