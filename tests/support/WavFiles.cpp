#include "WavFiles.h"

#include "support/EndianAppend.h"
#include "support/WholeFile.h"

namespace vesk::test {

namespace {

bool writeWav(const QString& path, int format, int bits, int channels, int rate, const QByteArray& data)
{
    QByteArray out("RIFF");
    appendLittle<quint32>(out, quint32(36 + data.size()));
    out.append("WAVEfmt ");
    appendLittle<quint32>(out, 16);
    appendLittle<quint16>(out, quint16(format));
    appendLittle<quint16>(out, quint16(channels));
    appendLittle<quint32>(out, quint32(rate));
    appendLittle<quint32>(out, quint32(rate * channels * bits / 8));
    appendLittle<quint16>(out, quint16(channels * bits / 8));
    appendLittle<quint16>(out, quint16(bits));
    out.append("data");
    appendLittle<quint32>(out, quint32(data.size()));
    out.append(data);
    return writeWholeFile(path, out);
}

} // namespace

bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples)
{
    QByteArray data;
    for (float sample : samples)
        appendLittle<float>(data, sample);
    return writeWav(path, 3, 32, channels, rate, data);
}

bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples)
{
    QByteArray data;
    for (short sample : samples)
        appendLittle<qint16>(data, sample);
    return writeWav(path, 1, 16, channels, rate, data);
}

bool writeSilentWav(const QString& path, int channels, int rate, int frames)
{
    return writeInt16Wav(path, channels, rate, std::vector<short>(size_t(frames) * size_t(channels), 0));
}

} // namespace vesk::test
