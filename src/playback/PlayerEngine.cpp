#include "PlayerEngine.h"

#include "AudioDeviceReserver.h"
#include "AudioOutputController.h"
#include "AudioOutputDeviceSource.h"
#include "PlayerOutputOpener.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace vesk {

namespace {

double finiteNonNegative(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

} // namespace

PlayerEngine::PlayerEngine()
    : PlayerEngine(Dependencies{})
{
}

PlayerEngine::PlayerEngine(Dependencies dependencies)
    : m_player(std::make_unique<VeskMediaPlayer>())
    , m_opener(std::make_unique<PlayerOutputOpener>(m_player.get()))
    , m_deviceSource(dependencies.deviceSource ? std::move(dependencies.deviceSource)
                                               : std::make_shared<AlsaAudioOutputDeviceSource>())
{
    qRegisterMetaType<StereoMeterReading>();
    AudioDeviceReserver* reserver = dependencies.reserver;
    if (!reserver) {
        m_ownReserver = std::make_unique<DBusAudioDeviceReserver>();
        reserver = m_ownReserver.get();
    }
    m_outputController = std::make_unique<AudioOutputController>(m_deviceSource, *reserver, *m_opener);

    applyComposedVolume();

    // The periodic time observer.
    m_player->setPeriodicTimeInterval(kTimeObserverIntervalSeconds);
    connect(m_player.get(), &VeskMediaPlayer::periodicTime, this, &PlayerEngine::handleTick);
    m_timeObserverInstalled = true;
    connect(m_player.get(), &VeskMediaPlayer::itemDidPlayToEnd, this, &PlayerEngine::handleItemEnded);
    connect(m_player.get(), &VeskMediaPlayer::seekCompleted, this,
        [this](VeskPlayerItem* item, double) { handleSeekCompleted(item); });
    connect(m_player.get(), &VeskMediaPlayer::outputFailed, this, &PlayerEngine::handleOutputFailed);
    connect(m_player.get(), &VeskMediaPlayer::timeControlStatusChanged, this, [this] { updateMeteringState(); });

    m_lastPreparedFileCheck.setSingleShot(true);
    m_lastPreparedFileCheck.setTimerType(Qt::PreciseTimer);
    connect(&m_lastPreparedFileCheck, &QTimer::timeout, this, &PlayerEngine::recheckPreparedFile);
    m_remoteSeekTimer.setInterval(kRemoteSeekIntervalMs);
    m_meterUpdateTimer.setTimerType(Qt::PreciseTimer);
    m_meterUpdateTimer.setInterval(int(std::lround(kMeterPollIntervalSeconds * 1000)));
    connect(&m_meterUpdateTimer, &QTimer::timeout, this, &PlayerEngine::updateMeters);
}

PlayerEngine::~PlayerEngine()
{
    if (m_shutDown)
        return;
    // The owner may be going away too: nothing is reported from here, neither
    // through the callbacks nor through signals (a listener connected without
    // a context object may already be gone).
    blockSignals(true);
    clearCallbacks();
    shutdown();
}

// MARK: helpers

bool PlayerEngine::isCurrent(const QUuid& generation, const VeskPlayerItem* item) const
{
    return generation == m_playbackGeneration && item && item == m_item.get()
        && m_player->currentItem() == item;
}

double PlayerEngine::itemDurationOrZero() const
{
    const VeskPlayerItem* item = m_player->currentItem();
    return item ? finiteNonNegative(item->durationSeconds()) : 0.0;
}

double PlayerEngine::playerTime() const
{
    return m_pendingStartSeconds.value_or(m_player->currentTime());
}

void PlayerEngine::notifyProgress(double time, double duration)
{
    if (onProgressChanged)
        onProgressChanged(time, duration);
}

void PlayerEngine::notifyPlaying(bool playing)
{
    if (onPlayingChanged)
        onPlayingChanged(playing);
}

void PlayerEngine::seekItem(double target, bool exact, std::function<void()> completion, bool whatFollowsMayPlayOut)
{
    VeskPlayerItem* item = m_player->currentItem();
    if (!item)
        return;
    // The player reports only the latest of overlapping seeks, so every
    // completion waiting on this item runs when it does.
    m_pendingSeeks.append({item, std::move(completion)});
    m_player->seek(target, exact, whatFollowsMayPlayOut);
}

void PlayerEngine::handleSeekCompleted(VeskPlayerItem* item)
{
    QList<PendingSeek> ready;
    for (qsizetype i = 0; i < m_pendingSeeks.size();) {
        if (!m_pendingSeeks[i].item || m_pendingSeeks[i].item == item) {
            if (m_pendingSeeks[i].item)
                ready.append(std::move(m_pendingSeeks[i]));
            m_pendingSeeks.removeAt(i);
        } else {
            ++i;
        }
    }
    for (PendingSeek& seek : ready) {
        if (seek.completion)
            seek.completion();
    }
}

// MARK: loading

void PlayerEngine::play(const Track& track, bool autoplay, double startTime, float trackVolume)
{
    if (m_shutDown)
        return;
    cancelRemoteSeek();
    const QUuid generation = QUuid::createUuid();
    m_playbackGeneration = generation;
    m_shouldPlayWhenReady = autoplay;
    m_readyToPlayHandledGeneration.reset();
    m_lastNowPlayingElapsedSecond.reset();

    // The same track again (a repeat, or played anew by the user): its
    // position goes back while its metadata stays, which only Seeked tells
    // a remote client.
    const bool restartsCurrentTrack = m_currentTrack && m_currentTrack->id == track.id;
    std::unique_ptr<VeskPlayerItem> prepared = takePreparedItem(track);
    const bool reusesPrepared = prepared != nullptr;
    std::shared_ptr<VeskAudioMeterTap> preparedTap = prepared ? std::exchange(m_preparedTap, nullptr) : nullptr;

    m_currentTrack = track;
    m_unplayableTrack.reset();
    m_currentArtwork = QImage();
    removeArtworkFile();
    m_abLoopStart.reset();
    m_abLoopEnd.reset();
    m_isPerformingABLoopSeek = false;
    m_pastABLoopEnd = false;
    m_goOnFromEnd.reset();
    clearLoopItem();
    m_changeWhatFollowsOnlyInTime = false;

    m_replayGainMultiplier = 1.0f;
    m_trackVolumeMultiplier = std::isfinite(trackVolume) ? std::clamp(trackVolume, 0.0f, kTrackVolumeMax) : 1.0f;

    cancelVolumeRamp();
    clearUpcomingPreparation();
    m_meterTapInstallGeneration = QUuid::createUuid();
    m_meterTapInstallPending = false;

    stopMeterUpdates(true);
    releaseTap();

    const double start = std::isfinite(startTime) && startTime >= 0 ? startTime : 0.0;
    notifyProgress(start, 0);

    // A prepared item may already be sounding, having followed the previous
    // track without a gap; it stays where it is.
    std::unique_ptr<VeskPlayerItem> previous = std::move(m_item);
    m_pendingSeeks.clear();
    if (prepared) {
        m_item = std::move(prepared);
    } else {
        m_item = std::make_unique<VeskPlayerItem>(track.url);
        if (track.segmentEnd)
            m_item->setEndTime(*track.segmentEnd);
    }
    VeskPlayerItem* item = m_item.get();
    // The track's level goes with its item's frames, from the first one: a
    // prepared item, open already, has its ReplayGain factor now; a new one
    // has it as it becomes ready, before the player is told (this
    // connection comes before the player's), so before any frame of it is
    // rendered. What the output still plays of the previous item keeps that
    // item's level.
    refreshReplayGain();
    if (item->status() == VeskPlayerItem::Status::Unknown) {
        connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item] {
            if (generation == m_playbackGeneration && item == m_item.get()
                && item->status() == VeskPlayerItem::Status::ReadyToPlay)
                refreshReplayGain();
        });
    }
    // A prepared item was opened at its start already; one that is sounding
    // has followed the previous track from there.
    const double seekStart = reusesPrepared && item->startTime() == start ? 0.0 : start;
    m_pendingStartSeconds = seekStart > 0 ? std::optional<double>(seekStart) : std::nullopt;
    // Before the item reaches the player, so the output it opens is the one
    // the policy chose. Matching the file's rate waits for the rate, which a
    // new item knows once open: the policy is applied then, before the
    // player opens an output for it (this connection comes before the
    // player's).
    applyOutputPolicy(track);
    if (item->status() == VeskPlayerItem::Status::Unknown) {
        connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item] {
            if (generation == m_playbackGeneration && item == m_item.get() && m_currentTrack
                && item->status() == VeskPlayerItem::Status::ReadyToPlay && m_outputPolicy.matchSampleRate)
                applyOutputPolicy(*m_currentTrack);
        });
    }
    if (m_player->currentItem() != item)
        m_player->replaceCurrentItem(item);
    if (previous)
        disconnect(previous.get(), nullptr, this, nullptr);
    previous.reset();

    if (preparedTap) {
        m_audioMeterTap = std::move(preparedTap);
        pushDSPConfiguration(std::nullopt);
    } else {
        scheduleMeterTapInstall(item, generation);
    }

    connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item, seekStart] {
        handleItemStatus(generation, item, seekStart);
    });
    connect(item, &VeskPlayerItem::streamTitleChanged, this, [this, generation, item, id = track.id](const QString& title) {
        if (generation == m_playbackGeneration && item == m_item.get() && onStreamTitle)
            onStreamTitle(id, title);
    });

    updateNowPlayingInfo();
    if (restartsCurrentTrack && m_mpris && m_nowPlaying)
        m_mpris->notifySeeked(qint64(std::llround(m_nowPlaying->elapsedSeconds * 1e6)));
    if (!autoplay)
        notifyPlaying(false);

    if (item->status() != VeskPlayerItem::Status::Unknown) {
        // Ready already (a prepared item): handled as the status report would.
        QMetaObject::invokeMethod(this, [this, generation, item, seekStart] {
            handleItemStatus(generation, item, seekStart);
        }, Qt::QueuedConnection);
    }
}

void PlayerEngine::handleItemStatus(QUuid generation, VeskPlayerItem* item, double startSeconds)
{
    if (!isCurrent(generation, item))
        return;
    switch (item->status()) {
    case VeskPlayerItem::Status::ReadyToPlay: {
        if (m_readyToPlayHandledGeneration == generation)
            return;
        m_readyToPlayHandledGeneration = generation;
        if (m_meterTapInstallPending)
            scheduleMeterTapInstall(item, generation);
        updateNowPlayingInfo();
        prepareLoopItem();
        if (startSeconds > 0) {
            seekToStartTime(generation, startSeconds);
            return;
        }
        if (m_shouldPlayWhenReady) {
            startPlayback();
        } else {
            // A gapless hand-over may already be sounding.
            m_player->pause();
            notifyPlaying(false);
            updateNowPlayingInfo(0.0);
        }
        // The length is known now: the owner has it at once rather than at
        // the next periodic report, a second away.
        reportHeardPosition();
        return;
    }
    case VeskPlayerItem::Status::Failed: {
        const QString message = item->error().message.isEmpty() ? kUnreadableFileMessage : item->error().message;
        m_shouldPlayWhenReady = false;
        releaseOutputDevice();
        stopMeterUpdates(true);
        notifyPlaying(false);
        pushNowPlayingToService();
        if (onPlaybackFailed)
            onPlaybackFailed(message);
        return;
    }
    case VeskPlayerItem::Status::Unknown:
        return;
    }
}

void PlayerEngine::seekToStartTime(QUuid generation, double startSeconds)
{
    VeskPlayerItem* item = m_player->currentItem();
    if (!item)
        return;
    const double duration = item->durationSeconds();
    const double target = std::isfinite(duration) && duration > 0 ? std::min(startSeconds, duration) : startSeconds;
    QPointer<VeskPlayerItem> guard(item);
    seekItem(target, false, [this, guard, generation, target] {
        if (!guard || !isCurrent(generation, guard))
            return;
        m_pendingStartSeconds.reset();
        notifyProgress(target, itemDurationOrZero());
        m_lastNowPlayingElapsedSecond.reset();
        updateNowPlayingInfo(m_shouldPlayWhenReady ? 1.0 : 0.0);
        if (m_shouldPlayWhenReady) {
            startPlayback();
        } else {
            m_player->pause();
            notifyPlaying(false);
        }
    });
}

void PlayerEngine::startPlayback()
{
    if (!m_currentTrack || !m_player->currentItem()) {
        m_shouldPlayWhenReady = false;
        notifyPlaying(false);
        updateNowPlayingInfo(0.0);
        return;
    }
    m_shouldPlayWhenReady = true;
    // Whether the player was playing is what it was told, not whether sound
    // flows this moment: a new track while playing (Next, Previous, a row
    // chosen) keeps the music going as it opens, and its level, with no fade.
    const bool resumes = m_player->rate() == 0;
    if (m_softTransitionsEnabled && resumes)
        rampVolume(kSoftFadeInSeconds);
    // What was set while the music stood is heard from its first buffer on.
    if (resumes && m_audioMeterTap)
        m_audioMeterTap->noteMusicResumes();
    m_player->play();
    // An output that could not be opened for the item has paused the player
    // within that call, and handleOutputFailed has said so.
    if (!m_shouldPlayWhenReady) {
        pause();
        return;
    }
    refreshMeterPresentationVisibility();
    updateMeteringState();
    notifyPlaying(true);
    updateNowPlayingInfo(1.0);
}

// MARK: transport

void PlayerEngine::pause()
{
    cancelRemoteSeek();
    m_shouldPlayWhenReady = false;
    m_player->pause();
    stopMeterUpdates(true);
    cancelVolumeRamp();
    applyComposedVolume();
    notifyPlaying(false);
    // Where the music stopped, rather than the last whole-second tick: what
    // the window shows and what is saved. The player reports it once more
    // when the pause has reached the output.
    reportHeardPosition();
    updateNowPlayingInfo(0.0);
}

void PlayerEngine::reportHeardPosition()
{
    // Until the item is open and at its start position, the owner's own
    // position and duration are the ones to keep.
    const VeskPlayerItem* item = m_player->currentItem();
    if (!m_currentTrack || !item || item->status() != VeskPlayerItem::Status::ReadyToPlay || m_pendingStartSeconds
        || m_isPerformingABLoopSeek)
        return;
    notifyProgress(finiteNonNegative(m_player->currentTime()), itemDurationOrZero());
}

std::optional<double> PlayerEngine::heardTime() const
{
    if (!hasLoadedTrack())
        return std::nullopt;
    return finiteNonNegative(playerTime());
}

void PlayerEngine::togglePlayPause()
{
    if (!m_currentTrack || !m_player->currentItem()) {
        m_shouldPlayWhenReady = false;
        notifyPlaying(false);
        return;
    }
    if (m_shouldPlayWhenReady)
        pause();
    else
        startPlayback();
}

void PlayerEngine::seek(double seconds)
{
    VeskPlayerItem* item = m_player->currentItem();
    if (!item || !std::isfinite(seconds) || seconds < 0)
        return;
    const double duration = item->durationSeconds();
    const double target = std::isfinite(duration) && duration > 0 ? std::min(seconds, duration) : seconds;
    // Asked as the item's end is being heard, a seek would come after what
    // follows that end had begun: a piece of it, then a jump back. The item
    // ends as it was going to, and what follows plays on, as for a seek
    // asked a moment later, once the end was reported. Not at the end of an
    // A-B loop's lap, which a lap shorter than what the output holds is
    // always near: what follows it is the next lap, the same music, which
    // plays out of the output before the new position, as before a seek
    // made anywhere else.
    const bool lapFollows = item == m_item.get() && endsAtLoopEnd();
    if (item == m_item.get() && !lapFollows && m_player->isTooLateToSeekBeforeEnd())
        return;
    const QUuid generation = m_playbackGeneration;
    QPointer<VeskPlayerItem> guard(item);
    const bool loopChanged = followUserSeek(target);
    seekItem(target, false, [this, guard, generation] {
        if (!guard || !isCurrent(generation, guard))
            return;
        m_lastNowPlayingElapsedSecond.reset();
        updateNowPlayingInfo();
        if (m_mpris && m_nowPlaying)
            m_mpris->notifySeeked(qint64(std::llround(m_nowPlaying->elapsedSeconds * 1e6)));
    }, lapFollows);
    if (loopChanged)
        offerWhatFollowsTheItem();
    // The end the output held is no longer the one to play out as it had
    // begun: what was asked for last follows the new position's end, and an
    // item kept there only until the output gave it up (its file gone) does
    // not.
    m_changeWhatFollowsOnlyInTime = false;
    if (m_keptUpcoming) {
        dropKeptUpcoming();
        offerPreparedItemToPlayer();
    }
}

void PlayerEngine::handleTick(double seconds)
{
    if (m_shutDown)
        return;
    const double t = finiteNonNegative(seconds);
    const double d = itemDurationOrZero();
    // Past B with the item's end not in the output yet; an end that is
    // there already (or that the output is about to cut there) is
    // reported, and jumps or follows from there.
    if (abLoopConditionHolds(t) && !m_player->hasRenderedCurrentItemEnd() && !m_player->isTakingBack()) {
        startABLoopJump(d);
        return;
    }
    notifyProgress(t, d);
    refreshNowPlayingElapsedIfNeeded(t, d);
    recheckPreparedFile();
    scheduleLastPreparedFileCheck(t);
}

void PlayerEngine::handleItemEnded(VeskPlayerItem* item)
{
    if (!item || item != m_item.get())
        return;
    if (m_loopItem && m_player->currentItem() == m_loopItem.get()) {
        adoptLoopItem();
        return;
    }
    // An end at a B cleared or moved later after the output held it: the
    // item reads on from there to the end it has now.
    if (const std::optional<double> from = std::exchange(m_goOnFromEnd, std::nullopt)) {
        item->setEndTime(wantedItemEnd());
        if (!m_isPerformingABLoopSeek)
            jumpWithinItem(*from, itemDurationOrZero());
        return;
    }
    // The item's own end stands for the loop's end (B) while a loop runs
    // and B lies before the true end. A B set once the output held the
    // item's end never became the item's end (see setABLoop).
    if (abLoopActive() && item->endTime() >= 0 && item->endTime() == *m_abLoopEnd
        && !(item->durationSeconds() > 0 && *m_abLoopEnd >= item->durationSeconds())) {
        // The tick may have started the jump already.
        if (!m_isPerformingABLoopSeek)
            startABLoopJump(itemDurationOrZero());
        return;
    }
    stopMeterUpdates(true);
    if (onTrackEnded)
        onTrackEnded();
}

void PlayerEngine::handleOutputFailed(const QString& message)
{
    if (!m_currentTrack)
        return;
    // The player has paused, the item where it was. When the device is gone,
    // the controller moves playback to the system default output and says
    // so; otherwise the player's own sentence is the warning, and play opens
    // the device again. Said after the window and the desktop know that
    // nothing plays. This may come from within the player's play(), before
    // startPlayback has said anything.
    m_shouldPlayWhenReady = false;
    stopMeterUpdates(true);
    notifyPlaying(false);
    reportHeardPosition();
    updateNowPlayingInfo(0.0);
    std::optional<QString> moved;
    {
        std::lock_guard operation(m_outputController->operationLock());
        moved = m_outputController->handleDevicesChanged();
    }
    if (onOutputPolicyWarning)
        onOutputPolicyWarning(moved.value_or(message));
}

void PlayerEngine::releaseCurrentItem()
{
    m_pendingSeeks.clear();
    m_player->replaceCurrentItem(nullptr);
    if (m_item)
        disconnect(m_item.get(), nullptr, this, nullptr);
    m_item.reset();
}

void PlayerEngine::stop()
{
    cancelRemoteSeek();
    m_playbackGeneration = QUuid::createUuid();
    m_shouldPlayWhenReady = false;
    m_readyToPlayHandledGeneration.reset();
    m_lastNowPlayingElapsedSecond.reset();
    m_player->pause();
    releaseOutputDevice();
    m_meterTapInstallGeneration = QUuid::createUuid();
    m_meterTapInstallPending = false;
    stopMeterUpdates(true);
    releaseTap();
    clearLoopItem();
    releaseCurrentItem();
    m_pendingStartSeconds.reset();
    m_currentTrack.reset();
    m_unplayableTrack.reset();
    m_currentArtwork = QImage();
    removeArtworkFile();
    clearUpcomingPreparation();
    m_changeWhatFollowsOnlyInTime = false;
    cancelVolumeRamp();
    m_replayGainMultiplier = 1.0f;
    m_trackVolumeMultiplier = 1.0f;
    applyComposedVolume();
    notifyPlaying(false);
    notifyProgress(0, 0);
    clearNowPlayingInfo();
}

void PlayerEngine::stopAtUnplayableTrack(const Track& track, double elapsedSeconds, double lengthSeconds)
{
    stop();
    m_unplayableTrack = UnplayableTrack{track, finiteNonNegative(elapsedSeconds), finiteNonNegative(lengthSeconds)};
    updateNowPlayingInfo(0.0);
}

void PlayerEngine::updateCurrentTrack(const Track& track)
{
    if (!m_currentTrack || m_currentTrack->id != track.id)
        return;
    m_currentTrack = track;
    m_lastNowPlayingElapsedSecond.reset();
    updateNowPlayingInfo();
}

void PlayerEngine::clearCallbacks()
{
    onProgressChanged = nullptr;
    onPlayingChanged = nullptr;
    onTrackEnded = nullptr;
    onPlaybackFailed = nullptr;
    onOutputPolicyWarning = nullptr;
    onRemoteNext = nullptr;
    onRemotePrevious = nullptr;
    onRemotePlayWithoutTrack = nullptr;
    onRemotePlayPause = nullptr;
    onRemoteVolume = nullptr;
    onRemoteSeek = nullptr;
    onStreamTitle = nullptr;
}

void PlayerEngine::shutdown()
{
    if (m_shutDown)
        return;
    stop();
    if (m_timeObserverInstalled) {
        disconnect(m_player.get(), &VeskMediaPlayer::periodicTime, this, &PlayerEngine::handleTick);
        m_timeObserverInstalled = false;
    }
    m_upcomingAssetTask.cancel();
    cancelVolumeRamp();
    m_meterTapInstallPending = false;
    m_meterUpdateTimer.stop();
    for (const QMetaObject::Connection& token : std::as_const(m_meterVisibilityObserverTokens))
        disconnect(token);
    m_meterVisibilityObserverTokens.clear();
    m_meterPresentationVisible = false;
    m_isMainWindowInLiveResize = false;
    releaseTap();
    releaseOutputDevice();
    unregisterRemoteCommands();
    clearCallbacks();
    clearNowPlayingInfo();
    m_shutDown = true;
}

} // namespace vesk

#include "moc_PlayerEngine.cpp"
