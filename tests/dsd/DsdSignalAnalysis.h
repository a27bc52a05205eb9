#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace vesk::test {

// A float CAF file as written by the program: rate, then each channel's samples.
struct CafAudio {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
};
bool readCaf(const QString& path, CafAudio& audio);
// Interleaved 32-bit float samples (ffmpeg -f f32le) split into channels.
std::vector<std::vector<float>> readRawFloats(const QString& path, int channels);

// The amplitude of the sine at `frequency` in samples [from, from + count),
// by least squares (sine, cosine and offset).
double toneAmplitude(const std::vector<float>& samples, double rate, double frequency, std::size_t from,
    std::size_t count);
// Signal to noise-and-distortion ratio in 20 Hz...20 kHz of a tone at
// `frequency`, from a windowed spectrum of 65536 samples at `from`.
double inBandSinadDb(const std::vector<float>& samples, double rate, double frequency, std::size_t from);

} // namespace vesk::test
