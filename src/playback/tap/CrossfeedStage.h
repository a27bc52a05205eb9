#pragma once

#include "playback/tap/SampleConversion.h"

#include "platform/media/VeskSmoothRamp.h"

#include <algorithm>
#include <cmath>

namespace vesk::tap {

// Headphone crossfeed on the front pair: each ear keeps 1 - h of its own
// signal and receives h of the other side through a one-pole low-pass with
// its corner at the cutoff, where h is half the amount. An amount of at most
// 0.0001 switches the stage off.
class CrossfeedStage {
public:
    // Amount and cutoff are clamped (non-finite: 0.25 and 700 Hz). The
    // low-pass memories run on, so a new setting while the music plays is
    // not heard as a click. `smoothly` (music is playing through the stage):
    // h and the low-pass coefficient move to the new setting's over
    // kSmoothRampSeconds, frame by frame in `process`, on from their course
    // when they still move (see VeskSmoothParameter); otherwise they are there
    // at once. (A coefficient stepped from one
    // frame to the next bends the crossed signal's slope there, which is
    // heard as a click in a tone above the corner.) While h is 0 and stays
    // there, the low-pass is not heard and its coefficient changes at once.
    // An amount that switches the stage off takes h to 0: a crossfeed
    // switched off moves to amount 0, one switched on moves from there.
    void configure(float amount, float cutoffHz, double sampleRate, bool smoothly = false);
    // Clears the low-pass memories; h and the coefficient are at once where
    // they were moving to.
    void reset()
    {
        m_lowPassLeft = m_lowPassRight = 0.0;
        m_halfRamp.finish();
        m_coefficientRamp.finish();
        m_half = m_halfRamp.value();
        m_coefficient = m_coefficientRamp.value();
    }

    // Whether an amount crossfeeds at all.
    static bool crossfeeds(float amount);
    // Whether h or the coefficient is still moving to the setting's.
    bool isRamping() const { return m_halfRamp.isMoving() || m_coefficientRamp.isMoving(); }
    // Frames that pass without a front pair (a mono stream) still move the
    // ramp on.
    void skipFrames(int frames)
    {
        m_half = m_halfRamp.advance(frames);
        m_coefficient = m_coefficientRamp.advance(frames);
    }

    [[gnu::always_inline]] void process(float& left, float& right)
    {
        if (isRamping()) [[unlikely]]
            moveRamp();
        const double l = left;
        const double r = right;
        m_lowPassLeft = (1.0 - m_coefficient) * l + m_coefficient * m_lowPassLeft;
        m_lowPassRight = (1.0 - m_coefficient) * r + m_coefficient * m_lowPassRight;
        if (!std::isfinite(m_lowPassLeft) || !std::isfinite(m_lowPassRight)) [[unlikely]]
            reset();
        left = static_cast<float>((1.0 - m_half) * l + m_half * m_lowPassRight);
        right = static_cast<float>((1.0 - m_half) * r + m_half * m_lowPassLeft);
    }

    // The state and settings, taken out so that a caller's loop can keep
    // them in registers; `process` there gives what CrossfeedStage::process
    // gives a finite frame, both sides in one vector (while h is not
    // moving). Put it back with `restoreFrontPair`.
    struct FrontPair {
        DoublePair lowPass; // left, right
        double through;     // 1 - coefficient
        double coefficient;
        double keep; // 1 - half
        double half;

        // A finite frame (float values) in; the output before its rounding to
        // float out. The low-passes of finite input stay finite.
        [[gnu::always_inline]] DoublePair process(DoublePair x)
        {
            lowPass = through * x + coefficient * lowPass;
            const DoublePair crossed = __builtin_shufflevector(lowPass, lowPass, 1, 0);
            return keep * x + half * crossed;
        }
    };

    FrontPair takeFrontPair() const
    {
        const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        return {DoublePair {finite(m_lowPassLeft), finite(m_lowPassRight)}, 1.0 - m_coefficient, m_coefficient,
            1.0 - m_half, m_half};
    }

    void restoreFrontPair(const FrontPair& pair)
    {
        m_lowPassLeft = pair.lowPass[0];
        m_lowPassRight = pair.lowPass[1];
    }

private:
    // One frame further along the ramp.
    void moveRamp()
    {
        m_half = m_halfRamp.step();
        m_coefficient = m_coefficientRamp.step();
    }

    // h and the coefficient where they are (copied out of their ramps, for
    // the per-frame loop), and their ramps.
    double m_half = 0.125;
    double m_coefficient = 0.9;
    VeskSmoothParameter m_halfRamp = VeskSmoothParameter::standing(0.125);
    VeskSmoothParameter m_coefficientRamp = VeskSmoothParameter::standing(0.9);
    double m_lowPassLeft = 0.0;
    double m_lowPassRight = 0.0;
};

} // namespace vesk::tap
