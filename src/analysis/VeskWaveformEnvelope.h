#pragma once

#include <vector>

namespace vesk {

// The peak envelope of one audio file: its frames divided into consecutive
// slices, each represented by the largest absolute sample value found in it
// over all channels (not normalised; 0 for a slice no frame fell into).
struct VeskWaveformEnvelope {
    std::vector<float> samples;  // empty for a file without frames
    double duration = 0;         // seconds: the file's length ÷ sampleRate
    double sampleRate = 0;       // Hz, of the decoded audio

    friend bool operator==(const VeskWaveformEnvelope&, const VeskWaveformEnvelope&) = default;
};

} // namespace vesk
