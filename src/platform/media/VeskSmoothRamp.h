#pragma once

#include <algorithm>
#include <cmath>

namespace vesk {

// How long a setting flipped while the music plays takes to move from old to
// new: a mute, a swap of channels, a new equalizer preset. Long enough that
// the move leaves nothing above 2 kHz worth hearing (a polarity flip of a
// tone at -18 dBFS leaves about -120 dBFS there), short enough to feel
// immediate.
inline constexpr double kSmoothRampSeconds = 0.010;

// The frames a ramp takes at `sampleRate`: at least 1.
inline int smoothRampFrames(double sampleRate)
{
    return std::max(1, static_cast<int>(std::lround(kSmoothRampSeconds * sampleRate)));
}

// How far a ramp of `length` frames has moved at frame `done` (0 ... length):
// 0 at the start, 1 at the end, with its first and second derivatives 0 at
// both ends. A straight line would start and stop with a kink, and a kink
// sounds: a click near -70 dBFS for the tone above.
inline double smoothRampPosition(int done, int length)
{
    const double t = static_cast<double>(done) / length;
    return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

// A value that moves to each new target along the smooth ramp, frame by
// frame. A new target while it still moves adds a ramp of its own (from the
// old target to the new) on top of those still running, instead of starting
// one ramp afresh from where the value is: a fresh ramp starts from
// standing, a kink in the value's course that a slider dragged while the
// music plays makes at every move, and that is heard as a click (near
// -80 dBFS above 4 kHz for a tone at -18 dBFS). Each added ramp starts with
// no slope and no curvature, so the value's course stays smooth. Real-time
// safe: a fixed number of ramps; past it, the newest takes the new target's
// move too.
class VeskSmoothParameter {
public:
    // Standing at `value`.
    static VeskSmoothParameter standing(double value)
    {
        VeskSmoothParameter parameter;
        parameter.setAtOnce(value);
        return parameter;
    }

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isMoving() const { return m_count > 0; }

    // There at once, nothing moving.
    void setAtOnce(double value)
    {
        m_value = m_target = value;
        m_count = 0;
    }
    // Where it is moving to, at once.
    void finish() { setAtOnce(m_target); }
    // Moves from its course to `target` over `length` frames from the next.
    void moveTo(double target, int length)
    {
        if (target == m_target)
            return;
        if (m_count == kMaxRamps)
            m_ramps[kMaxRamps - 1].move += target - m_target;
        else
            m_ramps[m_count++] = Ramp {target - m_target, std::max(length, 1), 0};
        m_target = target;
    }
    // The value one frame further on.
    double step() { return advance(1); }
    // The value `frames` frames further on.
    double advance(int frames)
    {
        double pending = 0.0;
        int kept = 0;
        for (int i = 0; i < m_count; ++i) {
            Ramp ramp = m_ramps[i];
            ramp.done += frames;
            if (ramp.done >= ramp.length)
                continue;
            pending += ramp.move * (1.0 - smoothRampPosition(ramp.done, ramp.length));
            m_ramps[kept++] = ramp;
        }
        m_count = kept;
        m_value = m_target - pending;
        return m_value;
    }

private:
    static constexpr int kMaxRamps = 4;
    struct Ramp {
        double move;
        int length;
        int done;
    };
    Ramp m_ramps[kMaxRamps] {};
    int m_count = 0;
    double m_value = 0.0;
    double m_target = 0.0;
};

} // namespace vesk
