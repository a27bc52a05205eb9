#pragma once

#include <QString>

#include <vector>

namespace vesk::test {

// Level in dB (relative to full scale 1.0) of the tone at `frequency` in one
// channel of interleaved samples, measured through a Blackman-Harris window
// over `frames` frames from `first`: a narrowband measure that ignores
// broadband noise.
double toneLevelDb(const std::vector<float>& interleaved, int channels, int channel, double sampleRate,
    double frequency, size_t first, size_t frames);

// Writes a little-endian PCM WAV of `channels` channels at `sampleRate`
// (16-bit, silent) directly, for formats the encoder tool will not make.
void writeSilentWav(const QString& path, int channels, int sampleRate, int frames);

// Sample rate and frame count of a file, as the media layer's decoder sees it.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
};
DecodedAudio decodeWithFormat(const QString& path);

} // namespace vesk::test
