#pragma once

#include "playback/tap/StereoMeterReading.h"

namespace vesk {

// Turns the tap's raw meter values (RMS of the last buffer, highest peak
// since the last poll, linear 0 ... 1) into what the meter shows: a level
// that rises with a 0.1 s and falls with a 0.3 s time constant, a peak
// marker held for one second that then sinks by half the scale per second,
// an RMS reading in dB (with the +3.01 dB offset that makes a full-scale
// sine read 0 dB; silence reads -40 dB), and a clip indicator lit for one
// second after a full-scale peak. A default-constructed value is the silent
// state. Times are seconds on the caller's monotonic clock. Plain value,
// owned and called by one thread.
struct AudioMeterBallistics {
    StereoMeterReading reading;
    float leftPeakHold = 0.0f;
    float rightPeakHold = 0.0f;
    double leftPeakHoldUntil = 0.0;
    double rightPeakHoldUntil = 0.0;
    double leftClipUntil = 0.0;
    double rightClipUntil = 0.0;

    // `deltaTime` is clamped to 1/240 ... 0.25 s (non-finite: 1/240 s).
    StereoMeterReading update(float leftRMS, float rightRMS, float leftPeak, float rightPeak,
        double deltaTime, double now);
};

} // namespace vesk
