/*
 * Links the engine to the desktop's media controls through an MPRIS service, in both directions.
 * Requests are queued to the engine's thread and end in playback calls or in callbacks set by the
 * owner. Outward, updateNowPlayingInfo() builds a snapshot in m_nowPlaying, and
 * pushNowPlayingToService() sends metadata, abilities and status; the pushes do nothing until
 * configureRemoteCommands() has created the service. Remote positions count from the start of the
 * track's segment, the player's from the start of the item, so seeks convert between them. Artwork
 * goes out as the URL of a temporary PNG file.
 */
#include "PlayerEngine.h"

#include "NowPlayingTimes.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include "core/VeskAppFolders.h"
#include "core/VeskUuid.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

bool isZeroOrPositiveFinite(double value)
{
    return std::isfinite(value) && value >= 0;
}

} // namespace

// MARK: registering

bool PlayerEngine::configureRemoteCommands(const QDBusConnection& bus)
{
    // A repeated call connects nothing twice and just reports whether the service is enabled.
    // unregisterRemoteCommands() clears the flag, after which the next call builds a new service.
    if (m_remoteCommandsConfigured)
        return m_mpris && m_mpris->isEnabled();
    m_remoteCommandsConfigured = true;
    m_mpris = std::make_unique<VeskMprisService>(bus);
    VeskMprisService* service = m_mpris.get();
    // The engine may be destroyed while a request is still queued. The QPointer then reads as
    // null, which is why the queued work tests it again when it runs.
    QPointer<PlayerEngine> self(this);
    // Each request is answered by the service at once; the work runs
    // afterwards on the main thread.
    auto later = [self](auto work) {
        return [self, work]() {
            QMetaObject::invokeMethod(self, [self, work] { if (self) work(*self); }, Qt::QueuedConnection);
        };
    };
    // The owner learns what the user asked for, which a report of the
    // playing state alone does not tell apart from a stream's failure.
    auto told = [](PlayerEngine& e) {
        if (e.onRemotePlayPause)
            e.onRemotePlayPause(e.shouldPlayWhenReady());
    };
    m_remoteCommandTargets = {
        connect(service, &VeskMprisService::playRequested, this, later([told](PlayerEngine& e) {
            // With nothing loaded, the owner gets the chance to choose a track, and told() is
            // skipped because no play or pause took place here. If the owner set no such callback,
            // the normal playback call is made anyway.
            if (!e.hasLoadedTrack() && e.onRemotePlayWithoutTrack) {
                e.onRemotePlayWithoutTrack();
                return;
            }
            e.startPlayback();
            told(e);
        })),
        connect(service, &VeskMprisService::pauseRequested, this, later([told](PlayerEngine& e) {
            e.pause();
            told(e);
        })),
        connect(service, &VeskMprisService::playPauseRequested, this, later([told](PlayerEngine& e) {
            if (!e.hasLoadedTrack() && e.onRemotePlayWithoutTrack) {
                e.onRemotePlayWithoutTrack();
                return;
            }
            e.togglePlayPause();
            told(e);
        })),
        connect(service, &VeskMprisService::nextRequested, this, later([](PlayerEngine& e) {
            if (e.onRemoteNext)
                e.onRemoteNext();
        })),
        connect(service, &VeskMprisService::previousRequested, this, later([](PlayerEngine& e) {
            if (e.onRemotePrevious)
                e.onRemotePrevious();
        })),
        connect(service, &VeskMprisService::setPositionRequested, this,
            [self](const QString& trackID, qint64 microseconds) {
                QMetaObject::invokeMethod(self, [self, trackID, microseconds] {
                    if (self)
                        self->setPositionFromRemote(trackID, double(microseconds) / kMicrosecondsPerSecond);
                }, Qt::QueuedConnection);
            }),
        connect(service, &VeskMprisService::volumeRequested, this, [self](double volume) {
            QMetaObject::invokeMethod(self, [self, volume] {
                if (!self)
                    return;
                // The owner's callback replaces the direct call, so a volume request is handled
                // once, by one side or the other.
                if (self->onRemoteVolume)
                    self->onRemoteVolume(float(volume));
                else
                    self->setVolume(float(volume));
            }, Qt::QueuedConnection);
        }),
        // MPRIS has no continuous seek: Seek is one relative jump.
        connect(service, &VeskMprisService::seekRequested, this, [self](qint64 offset) {
            QMetaObject::invokeMethod(self, [self, offset] {
                if (!self || !self->m_player->currentItem())
                    return;
                // The jump is measured from the place within the segment. At 3 s, an offset of
                // -5000000 gives -2 and is raised to 0, the segment's start; a jump past the end
                // is capped in seekFromRemote().
                const auto [elapsed, length] = self->segmentRelativeTimes(
                    self->playerTime(), self->itemDurationOrZero());
                Q_UNUSED(length);
                self->seekFromRemote(std::max(0.0, elapsed + double(offset) / kMicrosecondsPerSecond));
            }, Qt::QueuedConnection);
        }),
    };
    service->setPositionProvider([self]() -> qint64 {
        if (!self || !self->nowPlayingTrack())
            return 0;
        const auto [elapsed, length] = self->nowPlayingTimes();
        Q_UNUSED(length);
        // MPRIS counts in microseconds: 12.5 s is answered as 12500000.
        return qint64(std::llround(elapsed * kMicrosecondsPerSecond));
    });
    service->setVolume(m_baseVolume);
    const VeskStatus enabled = service->enable();
    // A newly made service knows nothing of a track that was loaded earlier, so the present state
    // is sent once right away.
    pushNowPlayingToService();
    return enabled.ok();
}

void PlayerEngine::unregisterRemoteCommands()
{
    // Stands before the check below so that a running seek ends even if the commands were never
    // registered.
    cancelRemoteSeek();
    if (!m_remoteCommandsConfigured)
        return;
    for (const QMetaObject::Connection& target : std::as_const(m_remoteCommandTargets))
        disconnect(target);
    m_remoteCommandTargets.clear();
    if (m_mpris) {
        m_mpris->setPositionProvider({});
        m_mpris->disable();
    }
    m_remoteCommandsConfigured = false;
}

// MARK: seeking from the system

double PlayerEngine::segmentStartSeconds() const
{
    // Yields 0 for a track without a segment and also for a start that is negative, infinite or
    // NaN, so callers can add the result without checks of their own.
    if (!m_currentTrack || !m_currentTrack->segmentStart)
        return 0;
    const double start = *m_currentTrack->segmentStart;
    return std::isfinite(start) && start > 0 ? start : 0;
}

void PlayerEngine::seekFromRemote(double position)
{
    if (!isZeroOrPositiveFinite(position) || !m_player->currentItem())
        return;
    // Turns a position within the segment into one within the item. For a segment from 60 to 180,
    // position 30 becomes 90, and position 500 is cut to the segment's length of 120 and lands on
    // 180. If no end beyond the start is known, as with a duration of 0, the position is added
    // without a cap.
    const double s = segmentStartSeconds();
    const double duration = itemDurationOrZero();
    double e = duration;
    if (m_currentTrack && m_currentTrack->segmentEnd && std::isfinite(*m_currentTrack->segmentEnd)
        && *m_currentTrack->segmentEnd > s)
        e = *m_currentTrack->segmentEnd;
    const double target = e > s ? s + std::min(position, e - s) : s + position;
    // An owner that handles remote seeks receives the converted item position, not the one the
    // desktop sent.
    if (onRemoteSeek)
        onRemoteSeek(target);
    else
        seek(target);
}

void PlayerEngine::setPositionFromRemote(const QString& trackID, double position)
{
    // The request names the track it was meant for, which may be over by
    // now: its end heard and not reported yet, or the next track loaded
    // since. An end heard is reported first, and a position in a track that
    // is no longer current is dropped, as MPRIS asks, rather than applied to
    // the track that follows it.
    reportEndIfHeard();
    if (!m_currentTrack || m_currentTrack->id != trackID)
        return;
    seekFromRemote(position);
}

void PlayerEngine::handleRemoteSeekCommand(RemoteSeekEvent event, int direction)
{
    // Every event other than the beginning ends the seek. Without a running timer there is nothing
    // to end, and the now-playing state is left as it is.
    if (event == RemoteSeekEvent::BeginSeeking) {
        startRemoteSeeking(direction);
        return;
    }
    if (!m_remoteSeekTimer.isActive())
        return;
    cancelRemoteSeek();
    m_lastNowPlayingElapsedSecond.reset();
    // Sends the place where the seek came to rest at once, without waiting for the next periodic
    // refresh.
    updateNowPlayingInfo();
}

void PlayerEngine::cancelRemoteSeek()
{
    m_remoteSeekTimer.stop();
    // Stopping the timer alone would leave its handler connected, and each later start would add
    // another, so one tick would take several steps.
    disconnect(&m_remoteSeekTimer, nullptr, this, nullptr);
    m_remoteSeekGeneration = QUuid();
}

void PlayerEngine::startRemoteSeeking(int direction)
{
    if (direction == 0 || !m_player->currentItem())
        return;
    cancelRemoteSeek();
    // Only the sign of the direction counts: 5 moves as fast as 1.
    const double step = direction > 0 ? 1.0 : -1.0;
    const QUuid generation = m_playbackGeneration;
    // The first step is taken at once, so a short press has an effect before the timer first
    // fires.
    remoteSeekStep(generation, step);
    const QUuid seekToken = QUuid::createUuid();
    m_remoteSeekGeneration = seekToken;
    connect(&m_remoteSeekTimer, &QTimer::timeout, this, [this, generation, seekToken, step] {
        // The handler belongs to one seek in one playback. If either id has changed since, the
        // seek ends instead of moving a track it was not begun on.
        if (m_remoteSeekGeneration != seekToken || m_playbackGeneration != generation) {
            cancelRemoteSeek();
            return;
        }
        remoteSeekStep(generation, step);
    });
    m_remoteSeekTimer.start();
}

void PlayerEngine::remoteSeekStep(QUuid generation, double step)
{
    if (m_playbackGeneration != generation || !m_player->currentItem())
        return;
    const double s = segmentStartSeconds();
    const double now = m_player->currentTime();
    // A time that is not finite or lies before the segment counts as the segment's start, so the
    // step begins from a place inside the track.
    const double c = std::isfinite(now) && now >= s ? now : s;
    const double d = itemDurationOrZero();
    // The segment's own end wins over the item's duration. If neither lies beyond the start, the
    // value stays empty and a forward step has no upper limit.
    std::optional<double> e;
    if (m_currentTrack && m_currentTrack->segmentEnd && std::isfinite(*m_currentTrack->segmentEnd)
        && *m_currentTrack->segmentEnd > s)
        e = *m_currentTrack->segmentEnd;
    else if (d > s)
        e = d;
    double target = std::max(s, c + kRemoteSeekStepSeconds * step);
    if (e)
        target = std::min(target, *e);
    // The loop is matched to the target before the player moves; only if that changed something is
    // the following audio offered again, once the seek has been issued.
    const bool loopChanged = followUserSeek(target);
    m_player->seek(target, false);
    if (loopChanged)
        offerWhatFollowsTheItem();
    // Reports the target itself instead of asking the player again for its time straight after the
    // seek.
    notifyProgress(target, d);
}

// MARK: Now Playing

std::pair<double, double> PlayerEngine::segmentRelativeTimes(double time, double duration) const
{
    const NowPlayingTimes times = vesk::segmentRelativeTimes(time, duration,
        m_currentTrack ? m_currentTrack->segmentStart : std::nullopt,
        m_currentTrack ? m_currentTrack->segmentEnd : std::nullopt);
    return {times.elapsedSeconds, times.lengthSeconds};
}

// The current track takes precedence over one that could not be played. The pointer leads into a
// member, so it must not be kept past a change of track.
const Track* PlayerEngine::nowPlayingTrack() const
{
    if (m_currentTrack)
        return &*m_currentTrack;
    return m_unplayableTrack ? &m_unplayableTrack->track : nullptr;
}

std::pair<double, double> PlayerEngine::nowPlayingTimes() const
{
    // An unplayable track brings its own stored times, since the player's clock does not describe
    // it.
    if (!m_currentTrack && m_unplayableTrack)
        return {m_unplayableTrack->elapsedSeconds, m_unplayableTrack->lengthSeconds};
    return segmentRelativeTimes(playerTime(), itemDurationOrZero());
}

void PlayerEngine::updateNowPlayingInfo(std::optional<double> playbackRate)
{
    const Track* track = nowPlayingTrack();
    if (!track) {
        clearNowPlayingInfo();
        return;
    }
    // A caller may state the rate itself; otherwise it is 1 while the player is really playing and
    // 0 in every other status, waiting included.
    const double rate = playbackRate.value_or(
        m_player->timeControlStatus() == VeskMediaPlayer::TimeControlStatus::Playing ? 1.0 : 0.0);
    const auto [elapsed, length] = nowPlayingTimes();
    NowPlayingInfo info;
    info.title = track->title;
    info.artist = kNowPlayingArtist;
    info.elapsedSeconds = elapsed;
    info.rate = rate;
    // The snapshot is built anew each time, so an unknown length leaves the duration unset rather
    // than carrying over the previous track's.
    if (length > 0)
        info.durationSeconds = length;
    // The path is empty when the image could not be written, and then no artwork is announced.
    if (!m_currentArtwork.isNull() && !m_artworkFilePath.isEmpty())
        info.artworkUrl = QUrl::fromLocalFile(m_artworkFilePath);
    m_nowPlaying = info;
    m_lastNowPlayingElapsedSecond = nowPlayingWholeSeconds(elapsed);
    pushNowPlayingToService();
}

void PlayerEngine::refreshNowPlayingElapsedIfNeeded(double time, double duration)
{
    // This only touches up an existing snapshot. Title and artwork stay as updateNowPlayingInfo()
    // set them, and without a snapshot there is nothing to refresh.
    if (!isZeroOrPositiveFinite(time) || !m_nowPlaying)
        return;
    const auto [elapsed, length] = segmentRelativeTimes(time, duration);
    const int64_t k = nowPlayingWholeSeconds(elapsed);
    const bool playing = m_player->timeControlStatus() == VeskMediaPlayer::TimeControlStatus::Playing;
    if (!shouldResendNowPlayingElapsed(playing, m_lastNowPlayingElapsedSecond, k))
        return;
    m_lastNowPlayingElapsedSecond = k;
    m_nowPlaying->elapsedSeconds = elapsed;
    // A length of 0 means unknown here and leaves the last known duration in place.
    if (length > 0)
        m_nowPlaying->durationSeconds = length;
    m_nowPlaying->rate = playing ? 1.0 : 0.0;
    pushNowPlayingToService();
}

void PlayerEngine::clearNowPlayingInfo()
{
    // With the snapshot gone, the push clears the service's metadata and reports Stopped.
    m_nowPlaying.reset();
    pushNowPlayingToService();
}

void PlayerEngine::pushNowPlayingToService()
{
    if (!m_mpris)
        return;
    const Track* track = nowPlayingTrack();
    const bool hasNowPlaying = m_nowPlaying && track;
    if (!hasNowPlaying) {
        m_mpris->clearMetadata();
    } else {
        VeskMprisMetadata metadata;
        metadata.trackIdentity = track->id;
        metadata.title = m_nowPlaying->title;
        // A length of 215.5 s is sent as 215500000. An unknown one is sent as 0, which also
        // switches seeking off in pushAbilitiesToService().
        metadata.lengthMicroseconds = m_nowPlaying->durationSeconds
            ? qint64(std::llround(*m_nowPlaying->durationSeconds * kMicrosecondsPerSecond))
            : 0;
        metadata.artUrl = m_nowPlaying->artworkUrl;
        m_mpris->setMetadata(metadata);
    }
    // Has to follow the metadata, because canSeek is worked out from the length the service holds
    // at that moment.
    pushAbilitiesToService();
    // The intent, not the player's momentary rate: while a new item loads,
    // its output opens or a seek settles, the player is briefly not
    // sounding, and a status taken from that would flip to Paused and stay
    // there (the elapsed time is re-sent only every 15 s).
    VeskMprisPlaybackStatus status = VeskMprisPlaybackStatus::Stopped;
    if (hasNowPlaying)
        status = m_shouldPlayWhenReady ? VeskMprisPlaybackStatus::Playing : VeskMprisPlaybackStatus::Paused;
    m_mpris->setPlaybackStatus(status);
}

void PlayerEngine::setRemoteQueueAbilities(const RemoteQueueAbilities& abilities)
{
    m_remoteQueueAbilities = abilities;
    pushAbilitiesToService();
}

bool PlayerEngine::hasLoadedTrack() const
{
    return m_currentTrack && m_player->currentItem();
}

bool PlayerEngine::hasOpenTrack() const
{
    // Stricter than hasLoadedTrack(): a loaded item may still be opening or may have failed, and
    // neither counts as open.
    return hasLoadedTrack() && m_player->currentItem()->status() == VeskPlayerItem::Status::ReadyToPlay;
}

void PlayerEngine::pushAbilitiesToService()
{
    if (!m_mpris)
        return;
    VeskMprisCapabilities capabilities;
    // A loaded track can always be played and paused; without one, Play
    // starts whatever the owner's queue offers.
    capabilities.canPlay = hasLoadedTrack() || m_remoteQueueAbilities.canPlay;
    capabilities.canPause = capabilities.canPlay;
    capabilities.canGoNext = m_remoteQueueAbilities.canGoNext;
    capabilities.canGoPrevious = m_remoteQueueAbilities.canGoPrevious;
    // Seeking depends on the metadata sent last, so with none, or with a length of 0, it is
    // offered as impossible.
    const std::optional<VeskMprisMetadata>& metadata = m_mpris->metadata();
    capabilities.canSeek = metadata && metadata->lengthMicroseconds > 0;
    m_mpris->setCapabilities(capabilities);
}

// MARK: artwork

void PlayerEngine::setCurrentArtwork(const QImage& image)
{
    m_currentArtwork = image;
    writeArtworkFile();
}

void PlayerEngine::removeArtworkFile()
{
    if (!m_artworkFilePath.isEmpty())
        QFile::remove(m_artworkFilePath);
    m_artworkFilePath.clear();
}

void PlayerEngine::writeArtworkFile()
{
    // The old file goes first, also when the new image is null, so at most one artwork file is
    // tracked. The path stays empty through each early return below and is set only after a
    // complete write.
    removeArtworkFile();
    if (m_currentArtwork.isNull())
        return;
    const auto folder = VeskAppFolders::privateTemporaryDirectory();
    if (!folder.ok())
        return;
    // A new name for each image, so the desktop does not show a cached one.
    const QString path = *folder + QStringLiteral("/NowPlaying-") + makeUuidString() + QStringLiteral(".png");
    // O_EXCL makes the call fail if the name already exists instead of writing into that file, and
    // the mode lets only the user read and write it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    QFile file;
    bool written = false;
    // Once opened, the QFile owns the descriptor and closes it. If opening fails, it has not taken
    // it over, so the descriptor is closed by hand.
    if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        written = m_currentArtwork.save(&file, "PNG");
    else
        ::close(fd);
    file.close();
    if (!written) {
        // Removes what a failed save may have left behind, so no partial image is ever announced.
        QFile::remove(path);
        return;
    }
    m_artworkFilePath = path;
}

} // namespace vesk
