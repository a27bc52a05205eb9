#pragma once

#include <cstddef>
#include <vector>

namespace vesk::test {

// The largest absolute difference between two equal-length sample runs.
float maxDifference(const float* a, const float* b, size_t count);

// The root-mean-square difference between two equal-length sample runs.
float rmsDifference(const float* a, const float* b, size_t count);

// The lag (in frames, within ±maxLag) at which `actual` best matches
// `expected`, on channel 0; 0 means aligned.
int bestLag(const std::vector<float>& expected, const std::vector<float>& actual, int channels, int maxLag);

} // namespace vesk::test
