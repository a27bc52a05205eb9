#pragma once

#include <QString>

#include <vector>

namespace vesk::test {

// A WAV file of interleaved samples, written byte by byte (a plain 44-byte
// header, then the data): 32-bit float, or 16-bit integer. True when written.
bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples);
bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples);
// `frames` frames of 16-bit silence, for layouts and rates the ffmpeg tool will not make.
bool writeSilentWav(const QString& path, int channels, int rate, int frames);

} // namespace vesk::test
