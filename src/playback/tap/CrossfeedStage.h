#pragma once

#include "playback/tap/SampleConversion.h"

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
    // not heard as a click.
    void configure(float amount, float cutoffHz, double sampleRate);
    void reset() { m_lowPassLeft = m_lowPassRight = 0.0; }

    bool isActive() const { return m_active; }

    [[gnu::always_inline]] void process(float& left, float& right)
    {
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
    // gives a finite frame, both sides in one vector. Put it back with
    // `restoreFrontPair`.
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
    bool m_active = false;
    double m_half = 0.125;
    double m_coefficient = 0.9;
    double m_lowPassLeft = 0.0;
    double m_lowPassRight = 0.0;
};

} // namespace vesk::tap
