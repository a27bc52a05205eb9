/*
 * Advances both channels of a meter by one poll. Peaks drive the held markers and clip timers,
 * while RMS values become decibels and then a smoothed level. The result is stored as the starting
 * point of the next step, so calls must come in time order on one clock.
 */
#include "playback/tap/AudioMeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

constexpr double kMinStepSeconds = 1.0 / 240.0;
constexpr double kMaxStepSeconds = 0.25;
constexpr float kAttackSeconds = 0.1f;
constexpr float kReleaseSeconds = 0.3f;
constexpr double kPeakHoldSeconds = 1.0;
constexpr double kClipHoldSeconds = 1.0;
constexpr float kPeakFallPerSecond = 0.5f; // of the scale: 20 dB per second
// 20 log10(sqrt 2): a full-scale sine's RMS reads 0 dB.
constexpr float kSineRMSOffsetDB = 3.0103f;

float positionOfDecibels(float dB)
{
    // With the floor at -40 dB, -20 dB lands at 0.5.
    return std::clamp((dB - kMeterFloorDB) / -kMeterFloorDB, 0.0f, 1.0f);
}

// The offset only lifts a real signal: silence and invalid values stay at
// the bottom of the scale.
float rmsDecibels(float rms)
{
    // Written as a negated comparison so that NaN is caught too.
    if (!(rms > 0.0f) || !std::isfinite(rms))
        return kMeterFloorDB;
    return std::clamp(20.0f * std::log10(rms) + kSineRMSOffsetDB, kMeterFloorDB, 0.0f);
}

float peakPosition(float peak)
{
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return 0.0f;
    return positionOfDecibels(std::clamp(20.0f * std::log10(peak), kMeterFloorDB, 0.0f));
}

float smoothed(float current, float target, float dt)
{
    // The exponential makes the motion independent of the poll rate: a rise covers about 63 % of
    // the remaining distance in 0.1 s, whether in one step or several.
    const float tau = target >= current ? kAttackSeconds : kReleaseSeconds;
    const float k = std::exp(-dt / tau);
    const float level = current + (target - current) * (1.0f - k);
    return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

void holdPeak(float position, float dt, double now, float& hold, double& holdUntil)
{
    // A peak equal to the marker also renews the hold.
    if (position >= hold) {
        hold = position;
        holdUntil = now + kPeakHoldSeconds;
    } else if (now >= holdUntil) {
        // The marker sinks no lower than the present peak.
        hold = std::max(hold - kPeakFallPerSecond * dt, position);
    }
}

} // namespace

StereoMeterReading AudioMeterBallistics::update(float leftRMS, float rightRMS, float leftPeak,
    float rightPeak, double deltaTime, double now)
{
    // After a long pause the step counts as 0.25 s, so a marker sinks by at most 0.125 in one
    // call.
    const float dt = static_cast<float>(
        std::isfinite(deltaTime) ? std::clamp(deltaTime, kMinStepSeconds, kMaxStepSeconds)
                                 : kMinStepSeconds);
    const float leftDB = rmsDecibels(leftRMS);
    const float rightDB = rmsDecibels(rightRMS);

    holdPeak(peakPosition(leftPeak), dt, now, leftPeakHold, leftPeakHoldUntil);
    holdPeak(peakPosition(rightPeak), dt, now, rightPeakHold, rightPeakHoldUntil);
    if (std::isfinite(leftPeak) && leftPeak >= 1.0f)
        leftClipUntil = now + kClipHoldSeconds;
    if (std::isfinite(rightPeak) && rightPeak >= 1.0f)
        rightClipUntil = now + kClipHoldSeconds;

    StereoMeterReading next;
    next.leftLevel = smoothed(reading.leftLevel, positionOfDecibels(leftDB), dt);
    next.rightLevel = smoothed(reading.rightLevel, positionOfDecibels(rightDB), dt);
    next.leftPeak = leftPeakHold;
    next.rightPeak = rightPeakHold;
    next.leftDecibels = leftDB;
    next.rightDecibels = rightDB;
    next.leftClipping = now < leftClipUntil;
    next.rightClipping = now < rightClipUntil;
    reading = next;
    return next;
}

} // namespace vesk
