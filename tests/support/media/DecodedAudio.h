#pragma once

#include <QString>

#include <vector>

namespace vesk::test {

// A whole file as the media layer's decoder returns it: its rate and
// channels, and every sample interleaved. Empty when it cannot be opened.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
};
DecodedAudio decodeWithFormat(const QString& path);

// Only the samples of decodeWithFormat.
std::vector<float> decodeAll(const QString& path);

} // namespace vesk::test
