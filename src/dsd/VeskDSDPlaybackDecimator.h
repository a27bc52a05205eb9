#pragma once

#include "VeskDSDDecimator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vesk {

// Decimation for listening, in two linear-phase (zero-delay) FIR stages:
// the one-bit stream is filtered and taken down by 8 through one table
// look-up per input byte and tap byte, and that stream is filtered and taken
// to the output rate, the output frames centred on their groups of `factor`
// samples as the preview's are. Each stage's low-pass is a Kaiser-windowed
// sinc for 120 dB: flat to 20 kHz (or a little below the output's Nyquist
// frequency for low output rates), and stopping everything that its
// decimation would fold back below the output's Nyquist frequency. Unity
// gain: a stream of ones gives 1.0. Samples outside the stream count as 0.
class VeskDSDPlaybackDecimator final : public VeskDSDDecimator {
public:
    VeskDSDPlaybackDecimator(const VeskDSDFileInfo& info, int factor, VeskPcmSink sink);

    VeskStatus consume(const VeskDSDByteFrames& frames) override;
    VeskStatus finish() override;

private:
    struct Channel {
        std::vector<std::uint16_t> bytes; // table indexes; bytes[0] is byte `bytesBase`
        std::vector<float> stage1;        // stage1[0] is stage-one sample `stage1Base`
    };

    void appendByte(Channel& channel, int index, std::uint8_t byte, int validBits);
    void runStageOne(Channel& channel);
    VeskStatus runStageTwo(std::int64_t outputLimit);
    void compact();

    int m_factor;
    bool m_lsbFirst;
    int m_halfBytes = 0;          // H: stage one reads bytes k-H...k+H
    int m_tableStride = 0;        // entries per tap byte: 256 values, silence, partial bytes
    std::vector<float> m_tables;  // [tap byte][index]
    std::vector<float> m_stageOneTaps; // per bit, for partial bytes
    std::int64_t m_stageTwoLow = 0;    // first stage-one sample of output j: x_j + m_stageTwoLow
    int m_stageTwoLength = 0;          // padded to a multiple of 8
    std::array<std::vector<float>, 8> m_stageTwoTaps; // by (j * factor) mod 8

    std::vector<Channel> m_channels;
    std::int64_t m_bytesBase = 0;   // logical index of bytes[0] (negative: silence before the stream)
    std::int64_t m_stage1Base = 0;
    std::int64_t m_nextOutput = 0;
    std::int64_t m_bitsSeen = 0;
};

} // namespace vesk
