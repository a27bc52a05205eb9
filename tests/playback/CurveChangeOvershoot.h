#pragma once

// How far the music rises above where it belongs while the equalizer moves
// from one curve to another. The signal is 31 tones, one at each band's
// centre, at -36 dBFS each, in stereo through a processing tap. The curve
// changes after the tones have settled; over the 200 ms that follow, the
// largest sample is compared with the larger of the largest samples that
// the two curves give over the same stretch when each has been on all
// along. A change that moves cleanly from one response to the other stays
// at or below that (a crossfade of the two outputs cannot leave their
// larger peak); a filter started from the wrong memories bursts above it.
// The tests and the equalizer-drag benchmark measure with it.

#include "playback/AudioDSPConfiguration.h"
#include "playback/VeskEqualizerPreset.h"
#include "playback/tap/VeskAudioMeterTap.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <memory>
#include <numbers>
#include <vector>

namespace vesk::test {

// The equalizer on with `preset`'s preamp and curve.
inline AudioDSPConfiguration presetEqualizer(VeskEqualizerPreset preset)
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = preampDB(preset);
    c.equalizerBandGainsDB = bandGainsDB(preset);
    return c;
}

class CurveChangeOvershoot {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBufferFrames = 512;
    static constexpr double kToneDBFS = -36.0;
    static constexpr double kSettleSeconds = 0.6;
    static constexpr double kWindowSeconds = 0.2;

    explicit CurveChangeOvershoot(double rate)
        : m_rate(rate)
        // The change comes at a buffer's start, as the tap takes it.
        , m_changeFrame(static_cast<long>(kSettleSeconds * rate) / kBufferFrames * kBufferFrames)
        , m_endFrame(m_changeFrame + static_cast<long>(kWindowSeconds * rate))
    {
        const double amplitude = std::pow(10.0, kToneDBFS / 20.0);
        m_tones.assign(static_cast<size_t>(m_endFrame) * kChannels, 0.0f);
        for (long f = 0; f < m_endFrame; ++f) {
            double v = 0.0;
            for (int band = 0; band < kEqualizerBandCount; ++band) {
                // Spread phases, so that the tones do not all peak at once.
                const double phase = std::numbers::pi * band * band / kEqualizerBandCount;
                v += std::sin(2.0 * std::numbers::pi * kEqualizerBandCentresHz[band] * f / m_rate + phase);
            }
            m_tones[static_cast<size_t>(f) * kChannels] = static_cast<float>(amplitude * v);
            m_tones[static_cast<size_t>(f) * kChannels + 1] = static_cast<float>(amplitude * v);
        }
    }

    double rate() const { return m_rate; }

    // The largest sample in the window with `curve` on all along.
    double steadyPeak(const AudioDSPConfiguration& curve)
    {
        for (const auto& [known, peak] : m_steady)
            if (known == curve)
                return peak;
        m_steady.emplace_back(curve, peakOf(curve, {}));
        return m_steady.back().second;
    }

    // The largest sample in the window after a change from `from` to `to`.
    double changedPeak(const AudioDSPConfiguration& from, const AudioDSPConfiguration& to)
    {
        return peakOf(from, {{0, to}});
    }

    // How far, in dB, the change rises above the louder of the two steady
    // outputs (negative: it stays below).
    double overshootDB(const AudioDSPConfiguration& from, const AudioDSPConfiguration& to)
    {
        return overshootDB(from, {{0, to}});
    }

    // The same for changes in a row, each `at` frames after the first (a
    // multiple of kBufferFrames), against the loudest of all the curves.
    struct Change {
        long at;
        AudioDSPConfiguration to;
    };
    double overshootDB(const AudioDSPConfiguration& from, const std::vector<Change>& changes)
    {
        double steady = steadyPeak(from);
        for (const Change& change : changes)
            steady = std::max(steady, steadyPeak(change.to));
        return 20.0 * std::log10(peakOf(from, changes) / steady);
    }

private:
    double peakOf(const AudioDSPConfiguration& from, const std::vector<Change>& changes)
    {
        auto tap = std::make_unique<VeskAudioMeterTap>();
        tap->configureDSP(from);
        tap->prepare(VeskAudioFormat {m_rate, kChannels, VeskSampleFormat::Float32}, kBufferFrames);
        std::vector<float> audio = m_tones;
        size_t next = 0;
        for (long start = 0; start < m_endFrame; start += kBufferFrames) {
            for (; next < changes.size() && m_changeFrame + changes[next].at <= start; ++next)
                tap->configureDSP(changes[next].to);
            const int count = static_cast<int>(std::min<long>(kBufferFrames, m_endFrame - start));
            tap->process(audio.data() + static_cast<size_t>(start) * kChannels, count);
        }
        double peak = 0.0;
        for (size_t i = static_cast<size_t>(m_changeFrame) * kChannels; i < audio.size(); ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(audio[i])));
        return peak;
    }

    double m_rate;
    long m_changeFrame;
    long m_endFrame;
    std::vector<float> m_tones;
    std::vector<std::pair<AudioDSPConfiguration, double>> m_steady;
};

} // namespace vesk::test
