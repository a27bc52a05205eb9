/*
 * Lets the studio tests make, read back and judge audio: a silent WAV written field by field, a
 * whole file decoded to interleaved floats, and the level of one tone in such samples. Decoded
 * samples can go straight into the level measure. The file functions do not report failure: a path
 * that cannot be opened leaves no file written, or gives an empty result with a sample rate of 0.
 */
#include "StudioTestAudio.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include <QFile>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <complex>

namespace vesk::test {

double toneLevelDb(const std::vector<float>& interleaved, int channels, int channel, double sampleRate,
    double frequency, size_t first, size_t frames)
{
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    std::complex<double> sum;
    double windowSum = 0;
    const double step = 2 * M_PI * frequency / sampleRate;
    for (size_t n = 0; n < frames; ++n) {
        const double phase = 2 * M_PI * double(n) / double(frames - 1);
        const double w = a0 - a1 * std::cos(phase) + a2 * std::cos(2 * phase) - a3 * std::cos(3 * phase);
        const double x = interleaved[(first + n) * channels + channel];
        // Counting frames from the start of the samples only turns the phase of the sum; its
        // magnitude, and so the level, stays the same.
        sum += w * x * std::polar(1.0, -step * double(first + n));
        windowSum += w;
    }
    // A real tone splits evenly between positive and negative frequency, hence the 2; dividing by
    // the window's sum undoes its gain.
    const double amplitude = 2 * std::abs(sum) / windowSum;
    return 20 * std::log10(std::max(amplitude, 1e-30));
}

void writeSilentWav(const QString& path, int channels, int sampleRate, int frames)
{
    const quint32 dataBytes = quint32(channels) * 2 * quint32(frames);
    QByteArray bytes;
    const auto le32 = [&bytes](quint32 v) { v = qToLittleEndian(v); bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [&bytes](quint16 v) { v = qToLittleEndian(v); bytes.append(reinterpret_cast<const char*>(&v), 2); };
    bytes.append("RIFF");
    // Counts everything after this field: 80 frames of 129 channels give 20,640 data bytes + 36 =
    // 20,676.
    le32(4 + 8 + 16 + 8 + dataBytes);
    bytes.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(quint16(channels));
    le32(quint32(sampleRate));
    le32(quint32(sampleRate) * quint32(channels) * 2);
    le16(quint16(channels * 2));
    le16(16);
    bytes.append("data");
    le32(dataBytes);
    bytes.append(QByteArray(qsizetype(dataBytes), '\0'));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

DecodedAudio decodeWithFormat(const QString& path)
{
    DecodedAudio audio;
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!decoder)
        return audio;
    audio.sampleRate = (*decoder)->source().sampleRate;
    audio.channels = (*decoder)->source().channels;
    std::vector<float> chunk(size_t(4096) * audio.channels);
    for (;;) {
        auto read = (*decoder)->read(chunk.data(), 4096);
        // A read error ends the loop just as the end of the file does, so the samples read until
        // then are returned.
        if (!read || *read == 0)
            break;
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + size_t(*read) * audio.channels);
    }
    return audio;
}

} // namespace vesk::test
