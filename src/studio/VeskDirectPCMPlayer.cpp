/*
 * Turns load, play, pause, stop and seek into backend calls and mirrors the outcome in properties
 * that signal their changes. Apart from load, these commands hold the backend's operation lock
 * around their backend calls. End and error reports arrive through callbacks, are queued to the
 * player's thread and are checked against the current run number. A timer polls the position while
 * playback runs with telemetry on. Once shutdown() has run, the player stays unloaded for good.
 */
#include "VeskDirectPCMPlayer.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vesk {

VeskDirectPCMPlayer::VeskDirectPCMPlayer(AudioDeviceReserver* reserver, VeskDirectPCMBackend::CardLookup cardLookup,
    QObject* parent)
    : QObject(parent)
    , m_backend(reserver, std::move(cardLookup))
{
    m_progressTimer.setInterval(kProgressIntervalMilliseconds);
    connect(&m_progressTimer, &QTimer::timeout, this, &VeskDirectPCMPlayer::publishPosition);
    // QPointer turns null when the player is destroyed, so the check inside the queued call skips
    // a player that is gone. Queuing makes the handlers run from the player's event loop, not
    // inside the backend's callback.
    QPointer<VeskDirectPCMPlayer> self(this);
    m_backend.setCallbacks(
        [self](uint64_t run) {
            QMetaObject::invokeMethod(self, [self, run] {
                if (self)
                    self->handleBackendFinished(run);
            }, Qt::QueuedConnection);
        },
        [self](uint64_t run, const QString& text) {
            QMetaObject::invokeMethod(self, [self, run, text] {
                if (self)
                    self->handleBackendError(run, text);
            }, Qt::QueuedConnection);
        });
}

VeskDirectPCMPlayer::~VeskDirectPCMPlayer()
{
    // Emptied first, so that the backend has no player to report to while the members are being
    // destroyed.
    m_backend.setCallbacks({}, {});
}

double VeskDirectPCMPlayer::clampedPosition() const
{
    return std::min(m_backend.currentSeconds(), m_duration);
}

VeskStatus VeskDirectPCMPlayer::load(const QString& path, const QString& deviceUID)
{
    if (m_didShutdown)
        return VeskDirectPCMError::shutDown().toError();
    // The old file's state is cleared before opening, so a failed load leaves an unloaded player,
    // not one still showing the former file's length and format.
    stopProgressLoop();
    setLoaded(false);
    setPlaying(false);
    setProgress(0);
    setDuration(0);
    setSourceFormatDescription(QStringLiteral("—"));
    setBitPerfect(false);
    auto opened = m_backend.open(path, deviceUID);
    if (!opened) {
        m_backend.close();
        setStatusMessage(opened.error().message);
        return opened.error();
    }
    setDuration(opened->durationSeconds);
    setSourceFormatDescription(opened->formatDescription);
    setBitPerfect(m_backend.isBitPerfect());
    setLoaded(true);
    setStatusMessage(QStringLiteral("Direct PCM loaded: ") + QFileInfo(path).fileName());
    return {};
}

VeskStatus VeskDirectPCMPlayer::play()
{
    if (m_didShutdown || !m_isLoaded)
        return {};
    // Covers the completed check, the rewind and the start as one unit. A failure here is returned
    // with the file still loaded, whereas pause(), stop() and seek() unload it.
    std::lock_guard operation(m_backend.operationLock());
    if (m_backend.playbackCompleted()) {
        if (VeskStatus rewound = m_backend.seek(0, false); !rewound)
            return rewound;
        setProgress(0);
    }
    if (VeskStatus started = m_backend.startOutput(); !started)
        return started;
    setPlaying(true);
    if (m_progressTelemetryEnabled) {
        setProgress(clampedPosition());
        startProgressLoop();
    }
    setStatusMessage(QStringLiteral("Direct PCM output active"));
    return {};
}

void VeskDirectPCMPlayer::pause()
{
    if (m_didShutdown)
        return;
    std::lock_guard operation(m_backend.operationLock());
    if (VeskStatus paused = m_backend.pauseOutput(); !paused) {
        handleControlFailure(paused.error());
        return;
    }
    setPlaying(false);
    stopProgressLoop();
    setProgress(clampedPosition());
    setStatusMessage(QStringLiteral("Direct PCM paused"));
}

void VeskDirectPCMPlayer::stop()
{
    if (m_didShutdown)
        return;
    std::lock_guard operation(m_backend.operationLock());
    if (VeskStatus rewound = m_backend.seek(0, false); !rewound) {
        handleControlFailure(rewound.error());
        return;
    }
    setPlaying(false);
    setProgress(0);
    stopProgressLoop();
    setStatusMessage(QStringLiteral("Direct PCM stopped"));
}

VeskStatus VeskDirectPCMPlayer::seek(double seconds)
{
    if (m_didShutdown)
        return VeskDirectPCMError::shutDown().toError();
    // NaN and both infinities become 0. In a 180 s file, 200 then gives 180 and -5 gives 0; with
    // no duration the target is 0.
    const double wanted = std::isfinite(seconds) ? seconds : 0;
    const double target = m_duration > 0 ? std::clamp(wanted, 0.0, m_duration) : 0;
    std::lock_guard operation(m_backend.operationLock());
    if (VeskStatus moved = m_backend.seek(target, m_isPlaying); !moved) {
        handleControlFailure(moved.error());
        return moved;
    }
    setProgress(target);
    // A seek can leave playback completed, for example at the end of the file; the playing state
    // then ends here without waiting for a timer tick.
    if (m_backend.playbackCompleted()) {
        setPlaying(false);
        stopProgressLoop();
    }
    return {};
}

// Shared way out of pause(), stop() and seek(), which call it with the operation lock held. It
// closes the backend and resets the shown state, so play() does nothing until another load()
// succeeds.
void VeskDirectPCMPlayer::handleControlFailure(const VeskError& error)
{
    m_backend.close();
    setLoaded(false);
    setPlaying(false);
    setProgress(0);
    setDuration(0);
    setSourceFormatDescription(QStringLiteral("—"));
    setBitPerfect(false);
    setStatusMessage(error.message);
    stopProgressLoop();
}

void VeskDirectPCMPlayer::handleBackendFinished(uint64_t run)
{
    // A report queued in run 4 but delivered in run 5 is dropped; acting on it would mark the
    // newer playback as ended.
    if (m_didShutdown || run != m_backend.runGeneration())
        return;
    setPlaying(false);
    // The last polled position can lag behind the end by a timer interval, so the exact duration
    // is set.
    setProgress(m_duration);
    setStatusMessage(QStringLiteral("Direct PCM finished"));
    stopProgressLoop();
}

void VeskDirectPCMPlayer::handleBackendError(uint64_t run, const QString& text)
{
    if (m_didShutdown || run != m_backend.runGeneration())
        return;
    m_backend.close();
    setLoaded(false);
    setPlaying(false);
    setBitPerfect(false);
    setStatusMessage(text);
    stopProgressLoop();
}

void VeskDirectPCMPlayer::setSuiteVisibleCount(qint64 count)
{
    // Only stores the value, as setSuiteSelectedTab() does; the polling changes at the next
    // updateProgressTelemetry() call.
    m_visibleCount = std::max<qint64>(0, count);
}

void VeskDirectPCMPlayer::setSuiteSelectedTab(qint64 tab)
{
    m_selectedTab = tab;
}

void VeskDirectPCMPlayer::updateProgressTelemetry()
{
    const bool wanted = m_visibleCount >= 1 && m_selectedTab == kStudioEngineTab;
    if (wanted == m_progressTelemetryEnabled)
        return;
    m_progressTelemetryEnabled = wanted;
    if (wanted) {
        if (m_isPlaying) {
            setProgress(clampedPosition());
            startProgressLoop();
        }
        return;
    }
    // One last reading before polling ends, as the shown position then stands still until
    // telemetry returns.
    if (m_isPlaying)
        setProgress(clampedPosition());
    stopProgressLoop();
}

void VeskDirectPCMPlayer::startProgressLoop()
{
    stopProgressLoop();
    if (m_progressTelemetryEnabled && m_isPlaying && !m_didShutdown)
        m_progressTimer.start();
}

void VeskDirectPCMPlayer::stopProgressLoop()
{
    m_progressTimer.stop();
}

void VeskDirectPCMPlayer::publishPosition()
{
    if (m_didShutdown || !m_progressTelemetryEnabled || !m_isPlaying) {
        stopProgressLoop();
        return;
    }
    setProgress(clampedPosition());
    // The poll may see the end before the queued finish report arrives. That report then repeats
    // these values without new signals and adds the finished message.
    if (m_backend.playbackCompleted()) {
        setPlaying(false);
        setProgress(m_duration);
        stopProgressLoop();
    }
}

void VeskDirectPCMPlayer::shutdown()
{
    if (m_didShutdown)
        return;
    // Set before anything is torn down, so reports already queued are ignored when they arrive.
    // The callbacks are removed before close() for the same reason: closing can't queue new ones.
    m_didShutdown = true;
    stopProgressLoop();
    m_visibleCount = 0;
    m_progressTelemetryEnabled = false;
    m_backend.setCallbacks({}, {});
    m_backend.close();
    setLoaded(false);
    setPlaying(false);
    setProgress(0);
    setDuration(0);
    setSourceFormatDescription(QStringLiteral("—"));
    setBitPerfect(false);
    setStatusMessage(QStringLiteral("Direct PCM stopped"));
}

// The value is stored before the signal goes out, so a slot reads the new state. Equal values are
// silent, which lets several paths set the same end state.
#define VESK_SETTER(name, member, type, signal)                                                                       \
    void VeskDirectPCMPlayer::name(type value)                                                                         \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

VESK_SETTER(setLoaded, m_isLoaded, bool, isLoadedChanged)
VESK_SETTER(setPlaying, m_isPlaying, bool, isPlayingChanged)
VESK_SETTER(setProgress, m_progress, double, progressChanged)
VESK_SETTER(setDuration, m_duration, double, durationChanged)
VESK_SETTER(setStatusMessage, m_statusMessage, const QString&, statusMessageChanged)
VESK_SETTER(setSourceFormatDescription, m_sourceFormatDescription, const QString&, sourceFormatDescriptionChanged)
VESK_SETTER(setBitPerfect, m_isBitPerfect, bool, isBitPerfectChanged)

#undef VESK_SETTER

} // namespace vesk

#include "moc_VeskDirectPCMPlayer.cpp"
