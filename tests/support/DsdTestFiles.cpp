#include "DsdTestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace vesk::test {

namespace {

unsigned char packByte(const std::vector<unsigned char>& bits, size_t byteIndex, bool lsbFirst)
{
    unsigned char byte = 0;
    for (int b = 0; b < 8; ++b) {
        const size_t at = byteIndex * 8 + size_t(b);
        if (at < bits.size() && bits[at])
            byte |= static_cast<unsigned char>(lsbFirst ? 1 << b : 0x80 >> b);
    }
    return byte;
}

template <typename T>
void appendLittle(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

template <typename T>
void appendBig(QByteArray& out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

bool save(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

std::vector<unsigned char> dsdBits(const DsdTone& tone, double frequency)
{
    std::vector<unsigned char> bits(size_t(tone.bitsPerChannel));
    double first = 0, second = 0, fed = 0;
    for (size_t n = 0; n < bits.size(); ++n) {
        const double x = tone.amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / tone.dsdRate);
        first += x - fed;
        second += first - fed;
        fed = second >= 0 ? 1.0 : -1.0;
        bits[n] = second >= 0 ? 1 : 0;
    }
    return bits;
}

bool writeDsf(const QString& path, const DsdTone& tone)
{
    const int channels = int(tone.frequencies.size());
    const size_t blockBytes = size_t(tone.dsfBlockBytes);
    const size_t bytesPerChannel = size_t((tone.bitsPerChannel + 7) / 8);
    const size_t blocks = (bytesPerChannel + blockBytes - 1) / blockBytes;
    std::vector<std::vector<unsigned char>> bits;
    for (double frequency : tone.frequencies)
        bits.push_back(dsdBits(tone, frequency));

    QByteArray data;
    for (size_t block = 0; block < blocks; ++block) {
        for (int channel = 0; channel < channels; ++channel) {
            for (size_t i = 0; i < blockBytes; ++i)
                data.append(char(packByte(bits[size_t(channel)], block * blockBytes + i, true)));
        }
    }
    QByteArray metadata;
    if (tone.dsfMetadata) {
        metadata.append("ID3\x04\x00\x00", 6);
        metadata.append(QByteArray("\x00\x00\x00\x0A", 4));
        metadata.append(QByteArray(10, '\0'));
    }
    static const uint32_t channelTypes[] = {0, 1, 2, 3, 4, 5, 7};
    QByteArray out;
    out.append("DSD ", 4);
    appendLittle<uint64_t>(out, 28);
    const uint64_t audioEnd = uint64_t(28 + 52 + 12 + data.size());
    appendLittle<uint64_t>(out, audioEnd + uint64_t(metadata.size()));
    appendLittle<uint64_t>(out, metadata.isEmpty() ? 0 : audioEnd);
    out.append("fmt ", 4);
    appendLittle<uint64_t>(out, 52);
    appendLittle<uint32_t>(out, 1);
    appendLittle<uint32_t>(out, 0);
    appendLittle<uint32_t>(out, channelTypes[channels]);
    appendLittle<uint32_t>(out, uint32_t(channels));
    appendLittle<uint32_t>(out, uint32_t(tone.dsdRate));
    appendLittle<uint32_t>(out, 1);
    appendLittle<uint64_t>(out, uint64_t(tone.bitsPerChannel));
    appendLittle<uint32_t>(out, uint32_t(blockBytes));
    appendLittle<uint32_t>(out, 0);
    out.append("data", 4);
    appendLittle<uint64_t>(out, uint64_t(12 + data.size()));
    out.append(data);
    out.append(metadata);
    return save(path, out);
}

bool writeDff(const QString& path, const DsdTone& tone)
{
    const int channels = int(tone.frequencies.size());
    const size_t bytesPerChannel = size_t(tone.bitsPerChannel / 8);
    std::vector<std::vector<unsigned char>> bits;
    for (double frequency : tone.frequencies)
        bits.push_back(dsdBits(tone, frequency));

    static const char* const stereoIds[] = {"SLFT", "SRGT"};
    static const char* const surroundIds[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
    QByteArray prop("SND ", 4);
    prop.append("FS  ", 4);
    appendBig<uint64_t>(prop, 4);
    appendBig<uint32_t>(prop, uint32_t(tone.dsdRate));
    prop.append("CHNL", 4);
    appendBig<uint64_t>(prop, uint64_t(2 + 4 * channels));
    appendBig<uint16_t>(prop, uint16_t(channels));
    for (int channel = 0; channel < channels; ++channel)
        prop.append(channels == 2 ? stereoIds[channel] : surroundIds[channel], 4);
    prop.append("CMPR", 4);
    const QByteArray compressionName("not compressed");
    appendBig<uint64_t>(prop, uint64_t(4 + 1 + compressionName.size() + 1));
    prop.append("DSD ", 4);
    prop.append(char(compressionName.size()));
    prop.append(compressionName);
    prop.append('\0'); // pads the chunk to an even size

    QByteArray data;
    data.reserve(qsizetype(bytesPerChannel) * channels);
    for (size_t i = 0; i < bytesPerChannel; ++i) {
        for (int channel = 0; channel < channels; ++channel)
            data.append(char(packByte(bits[size_t(channel)], i, false)));
    }

    QByteArray body("DSD ", 4);
    body.append("FVER", 4);
    appendBig<uint64_t>(body, 4);
    appendBig<uint32_t>(body, 0x01050000);
    body.append("PROP", 4);
    appendBig<uint64_t>(body, uint64_t(prop.size()));
    body.append(prop);
    if (tone.dffOddChunk) {
        body.append("XTRA", 4);
        appendBig<uint64_t>(body, 5);
        body.append("note\0", 5);
        body.append('\0'); // the pad byte after an odd-sized chunk
    }
    body.append("DSD ", 4);
    appendBig<uint64_t>(body, uint64_t(data.size()));
    body.append(data);

    QByteArray out("FRM8", 4);
    appendBig<uint64_t>(out, uint64_t(body.size()));
    out.append(body);
    return save(path, out);
}

} // namespace vesk::test
