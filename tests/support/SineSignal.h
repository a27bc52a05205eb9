#pragma once

#include <vector>

namespace vesk::test {

// The reference signal of the audio tests, interleaved: a different sine on
// each channel, with every value a multiple of 1/32768 so 16-bit lossless
// formats keep it exactly, and what a decoder returns can be compared sample
// by sample with what went in. `firstFrame` continues the same signal.
std::vector<float> makeSine(int frames, int sampleRate, int channels = 2, int firstFrame = 0);

} // namespace vesk::test
