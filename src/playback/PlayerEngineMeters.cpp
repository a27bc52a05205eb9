/*
 * Runs the stereo level meter: decides when it should be active and publishes its readings. Window
 * and occlusion events are reduced to one visibility flag; updateMeteringState() joins that flag
 * with the wish to play, the player's status and the presence of a tap, then switches the tap's
 * metering and the poll timer together. Code that changes one of these inputs calls it afterwards
 * so that both follow. Readings pass from the tap through the ballistics to publishMeterReading(),
 * which drops changes too small to show.
 */
#include "PlayerEngine.h"

#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/media/VeskMediaPlayer.h"

#include "core/VeskUptime.h"

#include <cmath>

namespace vesk {

namespace {

constexpr float kLevelPublishThreshold = 0.002f;
constexpr float kDecibelPublishThreshold = 0.1f;

// Holds only when every field is close, so one moving channel or a changed clipping flag is enough
// to publish. Levels of 0.500 and 0.501 count as equal, 0.500 and 0.503 do not.
bool nearlyEqual(const StereoMeterReading& a, const StereoMeterReading& b)
{
    auto close = [](float x, float y, float threshold) { return std::fabs(x - y) < threshold; };
    return close(a.leftLevel, b.leftLevel, kLevelPublishThreshold)
        && close(a.rightLevel, b.rightLevel, kLevelPublishThreshold)
        && close(a.leftPeak, b.leftPeak, kLevelPublishThreshold)
        && close(a.rightPeak, b.rightPeak, kLevelPublishThreshold)
        && close(a.leftDecibels, b.leftDecibels, kDecibelPublishThreshold)
        && close(a.rightDecibels, b.rightDecibels, kDecibelPublishThreshold)
        && a.leftClipping == b.leftClipping && a.rightClipping == b.rightClipping;
}

} // namespace

void PlayerEngine::setMainWindowVisibility(MainWindowVisibility* visibility)
{
    // The old connections go first, so a replaced window can no longer drive the meters. Passing
    // null leaves no window state, which the refresh below turns into "not visible", and metering
    // stops.
    for (const QMetaObject::Connection& token : std::as_const(m_meterVisibilityObserverTokens))
        disconnect(token);
    m_meterVisibilityObserverTokens.clear();
    m_windowVisibility = visibility;
    if (visibility) {
        m_meterVisibilityObserverTokens = {
            connect(visibility, &MainWindowVisibility::mainWindowEvent, this, &PlayerEngine::handleMainWindowEvent),
            connect(visibility, &MainWindowVisibility::applicationOcclusionChanged, this, [this] {
                refreshMeterPresentationVisibility();
                updateMeteringState();
            }),
        };
    }
    refreshMeterPresentationVisibility();
    updateMeteringState();
}

void PlayerEngine::handleMainWindowEvent(MainWindowVisibility::Event event)
{
    using Event = MainWindowVisibility::Event;
    switch (event) {
    case Event::WillClose:
        m_isMainWindowInLiveResize = false;
        // Cleared directly instead of being read from the window, so the meters stop whatever the
        // closing window still reports.
        m_meterPresentationVisible = false;
        break;
    case Event::WillStartLiveResize:
        m_isMainWindowInLiveResize = true;
        refreshMeterPresentationVisibility();
        break;
    case Event::DidEndLiveResize:
        m_isMainWindowInLiveResize = false;
        refreshMeterPresentationVisibility();
        break;
    case Event::OcclusionChanged:
    case Event::Miniaturized:
    case Event::Deminiaturized:
        refreshMeterPresentationVisibility();
        break;
    }
    updateMeteringState();
}

void PlayerEngine::refreshMeterPresentationVisibility()
{
    const auto state = m_windowVisibility ? m_windowVisibility->mainWindowState() : std::nullopt;
    m_meterPresentationVisible = state && state->visible && !state->miniaturized && !m_isMainWindowInLiveResize
        && state->occlusionVisible && m_windowVisibility->applicationOcclusionVisible();
}

void PlayerEngine::updateMeteringState()
{
    if (m_shutDown)
        return;
    const bool wanted = m_meterPresentationVisible && m_shouldPlayWhenReady
        && m_player->timeControlStatus() != VeskMediaPlayer::TimeControlStatus::Paused && m_audioMeterTap;
    if (m_audioMeterTap)
        m_audioMeterTap->setMeteringEnabled(wanted);
    // During a live resize the last reading stays on display and the ballistics keep their state;
    // for any other stop the meters fall back to the default reading.
    if (wanted)
        startMeterUpdates();
    else
        stopMeterUpdates(!m_isMainWindowInLiveResize);
}

void PlayerEngine::stopMeterUpdates(bool resetReading)
{
    m_meterUpdateTimer.stop();
    if (m_audioMeterTap)
        m_audioMeterTap->setMeteringEnabled(false);
    m_lastMeterUpdateUptime.reset();
    if (resetReading) {
        m_meterBallistics = AudioMeterBallistics{};
        publishMeterReading(m_meterBallistics.reading, true);
    }
}

void PlayerEngine::startMeterUpdates()
{
    // updateMeteringState() may run many times while metering is on. A running timer is left
    // alone, which also keeps the time base for the next elapsed value.
    if (m_meterUpdateTimer.isActive())
        return;
    const bool conditions = m_meterPresentationVisible && m_shouldPlayWhenReady
        && m_player->timeControlStatus() != VeskMediaPlayer::TimeControlStatus::Paused && m_audioMeterTap;
    if (!conditions)
        return;
    m_lastMeterUpdateUptime.reset();
    updateMeters();
    m_meterUpdateTimer.start();
}

void PlayerEngine::updateMeters()
{
    if (m_shouldPlayWhenReady && m_player->timeControlStatus() != VeskMediaPlayer::TimeControlStatus::Paused
        && m_audioMeterTap) {
        const double now = uptimeSeconds();
        // The first update after a start has no earlier time to measure from, so it assumes one
        // poll interval rather than counting the time the meters were off.
        const double elapsed = m_lastMeterUpdateUptime ? now - *m_lastMeterUpdateUptime : kMeterPollIntervalSeconds;
        m_lastMeterUpdateUptime = now;
        const float leftRMS = m_audioMeterTap->leftRMS();
        const float rightRMS = m_audioMeterTap->rightRMS();
        const float leftPeak = m_audioMeterTap->consumeLeftPeak();
        const float rightPeak = m_audioMeterTap->consumeRightPeak();
        publishMeterReading(m_meterBallistics.update(leftRMS, rightRMS, leftPeak, rightPeak, elapsed, now), false);
        return;
    }
    // Reached when playback paused or the tap went away between two ticks. The publish is not
    // forced, so further idle ticks emit nothing once the default reading is out.
    m_meterBallistics = AudioMeterBallistics{};
    publishMeterReading(m_meterBallistics.reading, false);
    m_lastMeterUpdateUptime.reset();
}

void PlayerEngine::publishMeterReading(const StereoMeterReading& reading, bool force)
{
    // The comparison is with the last published reading, not the last computed one, so a slow
    // drift adds up until it crosses the threshold.
    if (!force && nearlyEqual(reading, m_meterReading))
        return;
    m_meterReading = reading;
    Q_EMIT meterReadingChanged(m_meterReading);
}

} // namespace vesk
