#include "PlayerEngine.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/ffmpeg/FfmpegProbe.h"
#include "platform/media/VeskMediaPlayer.h"

#include "core/VeskTaskRunner.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vesk {

namespace {

float clampedUnit(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// The factor from the file's metadata items; a file that cannot be read has
// none.
std::optional<float> readReplayGain(const QUrl& url, std::stop_token stopToken)
{
    std::atomic<bool> aborted{false};
    std::stop_callback onStop(stopToken, [&aborted] { aborted.store(true); });
    const auto info = ffmpeg::probeMedia(url, &aborted);
    if (!info.ok() || stopToken.stop_requested())
        return std::nullopt;
    return replayGainFactor(info->metadata);
}

} // namespace

float PlayerEngine::composedVolume() const
{
    return clampedUnit(m_baseVolume * m_replayGainMultiplier * m_trackVolumeMultiplier);
}

void PlayerEngine::applyComposedVolume()
{
    setPlayerVolume(composedVolume());
}

void PlayerEngine::setVolume(float volume)
{
    m_baseVolume = clampedUnit(volume);
    cancelVolumeRamp();
    applyComposedVolume();
    if (m_mpris)
        m_mpris->setVolume(m_baseVolume);
}

void PlayerEngine::setReplayGainEnabled(bool enabled)
{
    m_replayGainEnabled = enabled;
    if (enabled && m_currentTrack) {
        refreshReplayGain(*m_currentTrack, m_playbackGeneration);
        return;
    }
    m_replayGainTask.cancel();
    m_replayGainGeneration = QUuid::createUuid();
    m_replayGainMultiplier = 1.0f;
    // During a fade-in the ramp's last step applies the new composite.
    if (!m_volumeRampTimer.isActive())
        applyComposedVolume();
}

void PlayerEngine::setSoftTransitionsEnabled(bool enabled)
{
    m_softTransitionsEnabled = enabled;
    if (!enabled) {
        cancelVolumeRamp();
        applyComposedVolume();
    }
}

void PlayerEngine::refreshReplayGain(const Track& track, QUuid generation)
{
    m_replayGainTask.cancel();
    const QUuid lookup = QUuid::createUuid();
    m_replayGainGeneration = lookup;
    if (!m_replayGainEnabled) {
        m_replayGainMultiplier = 1.0f;
        if (!m_volumeRampTimer.isActive())
            applyComposedVolume();
        return;
    }
    const QUrl url = track.url;
    runInBackground(this, m_replayGainTask,
        [url](std::stop_token stopToken) { return readReplayGain(url, stopToken); },
        [this, generation, lookup](std::optional<float> factor) {
            if (m_playbackGeneration != generation || m_replayGainGeneration != lookup)
                return;
            if (!factor || !m_replayGainEnabled)
                return;
            m_replayGainMultiplier = *factor;
            // A fade-in in progress keeps its steps; its last step applies
            // the composite with this factor.
            if (!m_volumeRampTimer.isActive())
                applyComposedVolume();
        });
}

void PlayerEngine::cancelVolumeRamp()
{
    m_volumeRampTimer.stop();
    disconnect(&m_volumeRampTimer, nullptr, this, nullptr);
    m_volumeRampGeneration = QUuid::createUuid();
}

void PlayerEngine::rampVolume(float target, double durationSeconds)
{
    cancelVolumeRamp();
    const double stepSeconds = std::isnan(durationSeconds)
        ? kMinimumRampStepSeconds
        : std::max(durationSeconds / kVolumeRampSteps, kMinimumRampStepSeconds);
    m_volumeRampTarget = clampedUnit(target);
    const QUuid ramp = QUuid::createUuid();
    m_volumeRampGeneration = ramp;
    m_volumeRampStep = 0;

    // Step k (1…10) sets k/10 of the target, then waits one step; after the
    // tenth wait the live composite takes over.
    auto step = [this, ramp] {
        if (m_volumeRampGeneration != ramp)
            return;
        if (m_volumeRampStep >= kVolumeRampSteps) {
            m_volumeRampTimer.stop();
            disconnect(&m_volumeRampTimer, nullptr, this, nullptr);
            applyComposedVolume();
            return;
        }
        ++m_volumeRampStep;
        setPlayerVolume(m_volumeRampTarget * float(m_volumeRampStep) / float(kVolumeRampSteps));
    };
    m_volumeRampTimer.setInterval(std::max(1, int(std::lround(stepSeconds * 1000))));
    connect(&m_volumeRampTimer, &QTimer::timeout, this, step);
    step();
    m_volumeRampTimer.start();
}

} // namespace vesk
