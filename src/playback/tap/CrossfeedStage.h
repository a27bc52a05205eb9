#pragma once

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

private:
    bool m_active = false;
    double m_half = 0.125;
    double m_coefficient = 0.9;
    double m_lowPassLeft = 0.0;
    double m_lowPassRight = 0.0;
};

} // namespace vesk::tap
