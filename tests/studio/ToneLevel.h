#pragma once

#include <cstddef>

#include <vector>

namespace vesk::test {

// Level in dB (relative to full scale 1.0) of the tone at `frequency` in one
// channel of interleaved samples, measured through a Blackman-Harris window
// over `frames` frames from `first`: a narrowband measure that ignores
// broadband noise.
double toneLevelDb(const std::vector<float>& interleaved, int channels, int channel, double sampleRate,
    double frequency, size_t first, size_t frames);

} // namespace vesk::test
