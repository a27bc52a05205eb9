/*
 * Measures one interleaved channel in a single pass: RMS and peak come from the clamped samples,
 * and the true peak also looks at points of a cubic curve between them. The last three samples
 * travel along in locals, so nothing carries over from one call to the next.
 */
#include "playback/tap/StageLevelMeasurement.h"

#include <algorithm>
#include <cmath>

namespace vesk::tap {

namespace {

float catmullRom(float y0, float y1, float y2, float y3, float u, float u2, float u3)
{
    return 0.5f
        * (2 * y1 + (y2 - y0) * u + (2 * y0 - 5 * y1 + 4 * y2 - y3) * u2 + (-y0 + 3 * y1 - 3 * y2 + y3) * u3);
}

} // namespace

StageLevel measureStageLevel(const float* samples, int frames, int stride)
{
    StageLevel level;
    if (frames <= 0)
        return level;
    double sum = 0;
    float y0 = 0, y1 = 0, y2 = 0;
    for (int k = 0; k < frames; ++k) {
        float x = samples[long(k) * stride];
        x = std::isfinite(x) ? std::clamp(x, -kSampleClamp, kSampleClamp) : 0.0f;
        sum += double(x) * x;
        const float magnitude = std::fabs(x);
        level.peak = std::max(level.peak, magnitude);
        level.truePeak = std::max(level.truePeak, magnitude);
        // Four samples give the curve between the middle two, so shorter blocks keep truePeak
        // equal to peak. Samples 0, 0.9, 0.9, 0 give 1.0125 halfway: clipping, though no sample
        // reaches the level.
        if (k >= 3) {
            const float y3 = x;
            level.truePeak = std::max({level.truePeak,
                std::fabs(catmullRom(y0, y1, y2, y3, 0.25f, 0.0625f, 0.015625f)),
                std::fabs(catmullRom(y0, y1, y2, y3, 0.5f, 0.25f, 0.125f)),
                std::fabs(catmullRom(y0, y1, y2, y3, 0.75f, 0.5625f, 0.421875f))});
        }
        y0 = y1;
        y1 = y2;
        y2 = x;
    }
    level.rms = float(std::sqrt(sum / frames));
    level.clipping = level.truePeak >= kClippingLevel;
    return level;
}

} // namespace vesk::tap
