#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::test {

enum class WavSampleFormat { int16, float32 };

// The bytes of a WAV file: a plain 44-byte header, then `data` (interleaved
// little-endian samples). With `declaredDataBytes` the header claims that
// much data instead of what follows (a damaged or cut file).
QByteArray wavBytes(WavSampleFormat format, int channels, int rate, const QByteArray& data,
    std::optional<quint32> declaredDataBytes = std::nullopt);

// A WAV file of interleaved samples, as wavBytes writes it: 32-bit float, or 16-bit integer. True when written.
bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples);
bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples);
// `frames` frames of 16-bit silence, for layouts and rates the ffmpeg tool will not make.
bool writeSilentWav(const QString& path, int channels, int rate, int frames);

} // namespace vesk::test
