#pragma once

#include <QString>

#include <vector>

namespace vesk::test {

// DSD test sources: each channel a sine of its own frequency (at half scale
// unless told), turned into one-bit DSD by a second-order sigma-delta
// modulator, written as DSF (LSB first, channel blocks, the last block
// padded with zeros) or DFF (uncompressed, MSB first).
struct DsdTone {
    int dsdRate = 2'822'400;        // bits per second per channel
    long long bitsPerChannel = 0;   // a multiple of 8 × dsfBlockBytes keeps DSF unpadded
    std::vector<double> frequencies; // one per channel
    double amplitude = 0.5;
    int dsfBlockBytes = 4096;
    bool dsfMetadata = false;       // DSF: an ID3v2 metadata chunk after the audio
    bool dffOddChunk = false;       // DFF: an unknown odd-sized chunk (and its pad byte) before the audio
};

// One channel's modulated bits, earliest first, one byte per bit (0 or 1).
std::vector<unsigned char> dsdBits(const DsdTone& tone, double frequency);

bool writeDsf(const QString& path, const DsdTone& tone);
bool writeDff(const QString& path, const DsdTone& tone);

} // namespace vesk::test
