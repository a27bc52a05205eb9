/*
 * Turns the channel settings into gains and mixes the frames during which a change is still
 * running. Both configure calls end in take, which records the new setting as the target at once
 * and keeps the difference from the old one as a move. processRamp subtracts what is left of each
 * move from the target, so the mix starts where it was and arrives exactly at the setting.
 */
#include "playback/tap/ChannelMixer.h"

#include "platform/media/VeskSmoothRamp.h"

#include <algorithm>
#include <cmath>

namespace vesk::tap {

ChannelMixer::Matrix ChannelMixer::Setting::matrix() const
{
    Matrix m {};
    // Each output has at most one input; a silent output keeps a row of zeros.
    for (int c = 0; c < kMixerChannelCount; ++c)
        if (audible[c])
            m[c][inputMap[c]] = gains[c];
    return m;
}

void ChannelMixer::configure(const std::array<uint32_t, kMixerChannelCount>& inputMap,
    const std::array<float, kMixerChannelCount>& gainsDB,
    const std::array<bool, kMixerChannelCount>& mutes,
    const std::array<bool, kMixerChannelCount>& solos,
    const std::array<bool, kMixerChannelCount>& polarityInverted,
    double sampleRate, bool smoothly)
{
    const bool anySolo = std::find(solos.begin(), solos.end(), true) != solos.end();
    Setting s;
    for (int c = 0; c < kMixerChannelCount; ++c) {
        // Keeps the value usable as a column index in matrix().
        s.inputMap[c] = std::min<uint32_t>(inputMap[c], kMixerChannelCount - 1);
        const float gain = static_cast<float>(
            std::pow(10.0, static_cast<double>(normalizedChannelGainDB(gainsDB[c])) / 20.0));
        s.gains[c] = polarityInverted[c] ? -gain : gain;
        s.audible[c] = !mutes[c] && (!anySolo || solos[c]);
    }
    take(s, sampleRate, smoothly);
}

void ChannelMixer::configureIdentity(double sampleRate, bool smoothly)
{
    take(Setting {}, sampleRate, smoothly);
}

void ChannelMixer::take(const Setting& setting, double sampleRate, bool smoothly)
{
    if (!smoothly) {
        // Dropping the running moves puts the mix at the new setting from the next frame.
        m_rampCount = 0;
    } else if (!(setting == m_setting)) {
        const Matrix from = m_setting.matrix();
        const Matrix to = setting.matrix();
        // With all four slots taken, the change joins the newest move and shares its remaining
        // time.
        Ramp* ramp = &m_ramps[std::min(m_rampCount, kMaxRamps - 1)];
        if (m_rampCount < kMaxRamps) {
            *ramp = Ramp {Matrix {}, smoothRampFrames(sampleRate), 0};
            ++m_rampCount;
        }
        // Adding serves both cases: a fresh slot starts at zero, a shared one keeps its earlier
        // move.
        for (int c = 0; c < kMixerChannelCount; ++c)
            for (int i = 0; i < kMixerChannelCount; ++i)
                ramp->move[c][i] += to[c][i] - from[c][i];
    }
    m_setting = setting;
    m_straight = m_unity = 0;
    for (int c = 0; c < kMixerChannelCount; ++c) {
        if (setting.inputMap[c] != static_cast<uint32_t>(c))
            continue;
        m_straight |= 1u << c;
        // An inverted channel has a gain of -1 and so does not count as unity.
        if (setting.audible[c] && setting.gains[c] == 1.0f)
            m_unity |= 1u << c;
    }
}

int ChannelMixer::processRamp(float* samples, int frames, int stride, int channels)
{
    // The first frame of a ramp already moves; its last is the setting.
    const Matrix to = m_setting.matrix();
    int f = 0;
    for (; f < frames && m_rampCount > 0; ++f) {
        // What each running move still has to go, this frame.
        float left[kMaxRamps];
        int kept = 0;
        for (int r = 0; r < m_rampCount; ++r) {
            Ramp& ramp = m_ramps[r];
            // Finished moves are dropped and later ones shifted down, which keeps the newest last,
            // as take expects.
            if (++ramp.done >= ramp.length)
                continue;
            left[kept] = static_cast<float>(1.0 - smoothRampPosition(ramp.done, ramp.length));
            if (kept != r)
                m_ramps[kept] = ramp;
            ++kept;
        }
        m_rampCount = kept;
        float* frame = samples + static_cast<long>(f) * stride;
        // Copied first, because an output written to the frame may be another output's input.
        float in[kMixerChannelCount];
        for (int c = 0; c < channels; ++c)
            in[c] = frame[c];
        for (int c = 0; c < channels; ++c) {
            float v = 0.0f;
            for (int i = 0; i < channels; ++i) {
                float weight = to[c][i];
                // For a trim going from 1 to 0.5 the move is -0.5; with half of it left, the
                // weight is 0.5 + 0.25 = 0.75.
                for (int r = 0; r < kept; ++r)
                    weight -= m_ramps[r].move[c][i] * left[r];
                v += weight * in[i];
            }
            frame[c] = std::isfinite(v) ? v : 0.0f;
        }
    }
    // Less than frames if the last move ended within the buffer; process mixes the rest at the
    // plain setting.
    return f;
}

} // namespace vesk::tap
