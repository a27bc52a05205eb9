#pragma once

#include "VeskDSDReader.h"

#include "core/VeskResult.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace vesk {

// Packs byte frames of a DSD stream into DoP 1.1 carrier frames: per channel
// a 24-bit little-endian word of the later DSD byte, the earlier one and a
// marker that alternates 0x05, 0xFA, ... from the first frame. Both DSD
// bytes hold their samples from the most significant bit down. Missing bits
// of a partial last byte, and a missing last byte, take the idle pattern
// 0x69. Carrier bytes are gathered and handed to `write` whenever 1047552
// bytes or more are waiting after a frame.
class VeskDoPFramer {
public:
    static constexpr std::uint8_t kFirstMarker = 0x05;
    static constexpr std::uint8_t kSecondMarker = 0xFA;
    static constexpr std::uint8_t kIdlePattern = 0x69;
    static constexpr std::size_t kWriteThresholdBytes = 1'047'552;

    using Writer = std::function<VeskStatus(const QByteArray& bytes)>;

    VeskDoPFramer(const VeskDSDFileInfo& info, Writer write);

    VeskStatus consume(const VeskDSDByteFrames& frames);
    // Completes a frame whose later byte is missing (DSF only; a DFF source
    // that ends half-way through a carrier frame is refused) and writes what
    // is left.
    VeskStatus finish();

    std::uint64_t carrierBytes() const { return m_carrierBytes; }

private:
    std::uint8_t prepare(std::uint8_t byte, int validBits) const;
    VeskStatus appendFrame(const std::uint8_t* later);

    bool m_lsbFirst;
    bool m_isDSF;
    int m_channels;
    Writer m_write;
    std::uint8_t m_marker = kFirstMarker;
    std::vector<std::uint8_t> m_waiting;
    bool m_isWaiting = false;
    std::vector<std::uint8_t> m_later;
    QByteArray m_buffer;
    std::uint64_t m_carrierBytes = 0;
};

} // namespace vesk
