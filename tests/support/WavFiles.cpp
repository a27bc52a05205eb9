/*
 * Assembles WAV files in memory, a 44-byte little-endian header and then the samples, and writes
 * each out in one go. The float and 16-bit writers differ only in how they turn samples into
 * bytes; silence is the 16-bit case filled with zeros.
 */
#include "WavFiles.h"

#include "support/EndianAppend.h"
#include "support/WholeFile.h"

namespace vesk::test {

QByteArray wavBytes(WavSampleFormat format, int channels, int rate, const QByteArray& data,
    std::optional<quint32> declaredDataBytes)
{
    const int bits = format == WavSampleFormat::float32 ? 32 : 16;
    // A declared size replaces the real one in both length fields, so a header can promise more or
    // less data than follows.
    const quint32 dataBytes = declaredDataBytes.value_or(quint32(data.size()));
    QByteArray out("RIFF");
    // The 36 bytes are "WAVE" (4), the format chunk (24) and the data chunk's header (8).
    appendLittle<quint32>(out, 36u + dataBytes);
    out.append("WAVEfmt ");
    appendLittle<quint32>(out, 16);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    appendLittle<quint16>(out, format == WavSampleFormat::float32 ? 3 : 1);
    appendLittle<quint16>(out, quint16(channels));
    appendLittle<quint32>(out, quint32(rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
    appendLittle<quint32>(out, quint32(rate * channels * bits / 8));
    appendLittle<quint16>(out, quint16(channels * bits / 8));
    appendLittle<quint16>(out, quint16(bits));
    out.append("data");
    appendLittle<quint32>(out, dataBytes);
    out.append(data);
    return out;
}

bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples)
{
    QByteArray data;
    for (float sample : samples)
        appendLittle<float>(data, sample);
    return writeWholeFile(path, wavBytes(WavSampleFormat::float32, channels, rate, data));
}

bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples)
{
    QByteArray data;
    for (short sample : samples)
        appendLittle<qint16>(data, sample);
    return writeWholeFile(path, wavBytes(WavSampleFormat::int16, channels, rate, data));
}

bool writeSilentWav(const QString& path, int channels, int rate, int frames)
{
    return writeInt16Wav(path, channels, rate, std::vector<short>(size_t(frames) * size_t(channels), 0));
}

} // namespace vesk::test
