/*
 * Measures one tone's level by correlating windowed samples with a complex wave at its frequency;
 * a sine of amplitude 0.5 reads about -6.02 dB.
 */
#include "ToneLevel.h"

#include <cmath>
#include <complex>

namespace vesk::test {

// Needs at least two frames, as the window divides by frames - 1, and the whole range must lie
// inside the samples.
double toneLevelDb(const std::vector<float>& interleaved, int channels, int channel, double sampleRate,
    double frequency, size_t first, size_t frames)
{
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    std::complex<double> sum;
    double windowSum = 0;
    const double step = 2 * M_PI * frequency / sampleRate;
    for (size_t n = 0; n < frames; ++n) {
        const double phase = 2 * M_PI * double(n) / double(frames - 1);
        const double w = a0 - a1 * std::cos(phase) + a2 * std::cos(2 * phase) - a3 * std::cos(3 * phase);
        const double x = interleaved[(first + n) * channels + channel];
        sum += w * x * std::polar(1.0, -step * double(first + n));
        windowSum += w;
    }
    const double amplitude = 2 * std::abs(sum) / windowSum;
    // The floor turns pure silence into -600 dB instead of minus infinity.
    return 20 * std::log10(std::max(amplitude, 1e-30));
}

} // namespace vesk::test
