#pragma once

// How loud a signal is above a corner frequency: the largest sample, in
// dBFS, of its 8th-order Butterworth high-passed copy. A clean low tone
// leaves nearly nothing there; a click (a step, a cut) leaves its whole
// edge. The tests and the equalizer-drag benchmark measure with it.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vesk::test {

inline double highBandResidueDB(const std::vector<float>& interleaved, int channels, double rate,
    double cornerHz, long fromFrame, long toFrame)
{
    struct Section {
        double b0, b1, b2, a1, a2;
        double s1 = 0, s2 = 0;
    };
    // Four second-order sections with the Butterworth Q of each pole pair.
    constexpr int kOrder = 8;
    std::array<Section, kOrder / 2> design {};
    const double w = 2.0 * std::numbers::pi * cornerHz / rate;
    for (int k = 0; k < kOrder / 2; ++k) {
        const double q = 1.0 / (2.0 * std::cos(std::numbers::pi * (2 * k + 1) / (2.0 * kOrder)));
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        design[k] = {(1.0 + std::cos(w)) / 2.0 / a0, -(1.0 + std::cos(w)) / a0, (1.0 + std::cos(w)) / 2.0 / a0,
            -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
    }
    const long frames = static_cast<long>(interleaved.size()) / channels;
    double largest = 0.0;
    for (int c = 0; c < channels; ++c) {
        std::array<Section, kOrder / 2> sections = design;
        for (long f = 0; f < std::min(frames, toFrame); ++f) {
            double x = interleaved[static_cast<size_t>(f) * channels + c];
            for (Section& s : sections) {
                const double y = s.b0 * x + s.s1;
                s.s1 = s.b1 * x - s.a1 * y + s.s2;
                s.s2 = s.b2 * x - s.a2 * y;
                x = y;
            }
            if (f >= fromFrame)
                largest = std::max(largest, std::fabs(x));
        }
    }
    return largest > 0.0 ? 20.0 * std::log10(largest) : -400.0;
}

} // namespace vesk::test
