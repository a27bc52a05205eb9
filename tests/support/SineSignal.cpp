/*
 * Computes an interleaved test signal from absolute frame numbers, so separately made pieces join
 * without a jump.
 */
#include "SineSignal.h"

#include <cmath>

namespace vesk::test {

std::vector<float> makeSine(int frames, int sampleRate, int channels, int firstFrame)
{
    std::vector<float> samples(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            // Channel 0 gets 440 Hz and channel 1 gets 883 Hz, not an exact octave.
            const double frequency = 440.0 * (c + 1) + 3.0 * c;
            const double value = 0.5 * std::sin(2 * M_PI * frequency * t);
            samples[size_t(i) * channels + c] = float(std::lround(value * 32768.0) / 32768.0);
        }
    }
    return samples;
}

} // namespace vesk::test
