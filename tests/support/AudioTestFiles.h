#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::test {

// A WAV file of interleaved samples: 32-bit float, or 16-bit integer.
bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples);
bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples);
// Runs the ffmpeg tool quietly with `arguments`; true when it succeeded.
bool ffmpeg(const QStringList& arguments);
// Every sample of `path` as ffmpeg decodes it to interleaved float at its own rate.
std::vector<float> ffmpegFloats(const QString& path);

} // namespace vesk::test
