#pragma once

#include <QString>

#include <vector>

namespace vesk::test {

// DSD test sources: each channel a sine of its own frequency at half scale,
// turned into one-bit DSD by a second-order sigma-delta modulator, written
// as DSF (LSB first, 4096-byte blocks) or DFF (uncompressed, MSB first).
struct DsdTone {
    int dsdRate = 2'822'400;        // bits per second per channel
    long long bitsPerChannel = 0;   // a multiple of 32768 keeps DSF unpadded
    std::vector<double> frequencies; // one per channel
};

bool writeDsf(const QString& path, const DsdTone& tone);
bool writeDff(const QString& path, const DsdTone& tone);

} // namespace vesk::test
