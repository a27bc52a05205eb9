#include "DsdTone.h"

#include "DffChunks.h"
#include "DsfBytes.h"
#include "WholeFile.h"

#include <QByteArray>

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

std::vector<std::vector<unsigned char>> channelBits(const DsdTone& tone)
{
    std::vector<std::vector<unsigned char>> bits;
    for (double frequency : tone.frequencies)
        bits.push_back(dsdBits(tone, frequency));
    return bits;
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
    const auto bits = channelBits(tone);

    static const uint32_t channelTypes[] = {0, 1, 2, 3, 4, 5, 7};
    DsfBytes file;
    file.channelType = channelTypes[channels];
    file.channels = uint32_t(channels);
    file.sampleRate = uint32_t(tone.dsdRate);
    file.sampleCount = uint64_t(tone.bitsPerChannel);
    file.blockSize = uint32_t(blockBytes);
    file.audio.clear();
    for (size_t block = 0; block < blocks; ++block) {
        for (int channel = 0; channel < channels; ++channel) {
            for (size_t i = 0; i < blockBytes; ++i)
                file.audio.append(char(packByte(bits[size_t(channel)], block * blockBytes + i, true)));
        }
    }
    if (tone.dsfMetadata) {
        file.metadataOffset = uint64_t(28 + 52 + 12 + file.audio.size());
        file.trailer.append("ID3\x04\x00\x00", 6);
        file.trailer.append(QByteArray("\x00\x00\x00\x0A", 4));
        file.trailer.append(QByteArray(10, '\0'));
    }
    return writeWholeFile(path, file.bytes());
}

bool writeDff(const QString& path, const DsdTone& tone)
{
    const int channels = int(tone.frequencies.size());
    const size_t bytesPerChannel = size_t(tone.bitsPerChannel / 8);
    const auto bits = channelBits(tone);

    static const char* const stereoIds[] = {"SLFT", "SRGT"};
    static const char* const surroundIds[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
    QList<QByteArray> ids;
    for (int channel = 0; channel < channels; ++channel)
        ids.append(QByteArray(channels == 2 ? stereoIds[channel] : surroundIds[channel], 4));
    const QByteArray compressionName("not compressed");
    // The name is a counted string padded to an even length.
    const QByteArray compression = QByteArray("DSD ", 4) + char(compressionName.size()) + compressionName + '\0';

    QByteArray data;
    data.reserve(qsizetype(bytesPerChannel) * channels);
    for (size_t i = 0; i < bytesPerChannel; ++i) {
        for (int channel = 0; channel < channels; ++channel)
            data.append(char(packByte(bits[size_t(channel)], i, false)));
    }

    QByteArray chunks = dffVersion()
        + dffSoundProperties(dffSampleRate(uint32_t(tone.dsdRate)) + dffChannels(ids) + dffChunk("CMPR", compression));
    if (tone.dffOddChunk)
        chunks += dffChunk("XTRA", QByteArray("note\0", 5));
    chunks += dffChunk("DSD ", data);
    return writeWholeFile(path, dffForm(chunks));
}

} // namespace vesk::test
