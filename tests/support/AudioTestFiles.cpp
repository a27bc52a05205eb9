/*
 * Builds WAV files in memory and decodes audio through the ffmpeg tool. The two public writers
 * turn samples into little-endian bytes and pass them to writeWav, which puts a 44-byte header in
 * front. ffmpegFloats goes the other way, through a raw scratch file.
 */
#include "AudioTestFiles.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFile>
#include <QtEndian>

namespace vesk::test {

namespace {

// T fixes the width of the written field, so callers name it explicitly.
template <typename T>
void little(QByteArray& out, T value)
{
    const T v = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

bool writeWav(const QString& path, int format, int bits, int channels, int rate, const QByteArray& data)
{
    QByteArray out("RIFF");
    // Counts what follows this field: 36 header bytes plus the data, so 100 data bytes give 136 in
    // a file of 144.
    little<quint32>(out, quint32(36 + data.size()));
    out.append("WAVEfmt ");
    little<quint32>(out, 16);
    little<quint16>(out, quint16(format));
    little<quint16>(out, quint16(channels));
    little<quint32>(out, quint32(rate));
    // Bytes per second: 48000 Hz stereo float gives 48000 * 2 * 32 / 8 = 384000, with 8 bytes per
    // frame in the next field.
    little<quint32>(out, quint32(rate * channels * bits / 8));
    little<quint16>(out, quint16(channels * bits / 8));
    little<quint16>(out, quint16(bits));
    out.append("data");
    little<quint32>(out, quint32(data.size()));
    out.append(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

} // namespace

bool writeFloatWav(const QString& path, int channels, int rate, const std::vector<float>& samples)
{
    QByteArray data;
    for (float sample : samples)
        little<float>(data, sample);
    return writeWav(path, 3, 32, channels, rate, data);
}

bool writeInt16Wav(const QString& path, int channels, int rate, const std::vector<short>& samples)
{
    QByteArray data;
    for (short sample : samples)
        little<qint16>(data, sample);
    return writeWav(path, 1, 16, channels, rate, data);
}

bool ffmpeg(const QStringList& arguments)
{
    // -nostdin and -y keep ffmpeg from waiting for an answer, the latter by overwriting an
    // existing output.
    return runTool(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
            + arguments) == 0;
}

std::vector<float> ffmpegFloats(const QString& path)
{
    const QString raw = makeScratchFolder(QStringLiteral("raw")) + QStringLiteral("/out.f32");
    // A failed decode returns an empty vector, the same as a file without samples.
    if (!ffmpeg({QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("f32le"), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> out(std::size_t(bytes.size() / 4));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
    return out;
}

} // namespace vesk::test
