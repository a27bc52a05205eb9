/*
 * Pairs byte frames into carrier frames: consume() keeps the first byte of each channel as the
 * earlier half, and the next frame, even one from a later call, completes the pair in
 * appendFrame(). The open half, the marker and the gathered bytes carry over between calls, so
 * runs must arrive in time order. After the last run finish() has to be called, or a waiting half
 * and the bytes below the write threshold are never handed on.
 */
#include "VeskDoPFramer.h"

#include "VeskDSDParserError.h"

#include <limits>

namespace vesk {

namespace {

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at last 0x80.
std::uint8_t reversedBits(std::uint8_t byte)
{
    byte = std::uint8_t((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
    byte = std::uint8_t((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
    return std::uint8_t((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

} // namespace

VeskDoPFramer::VeskDoPFramer(const VeskDSDFileInfo& info, Writer write)
    : m_lsbFirst(info.isLSBFirst)
    , m_isDSF(info.format == QLatin1String("DSF"))
    , m_channels(int(info.channels))
    , m_write(std::move(write))
    , m_waiting(std::size_t(info.channels), 0)
    , m_later(std::size_t(info.channels), 0)
{
    m_buffer.reserve(1'048'576);
}

std::uint8_t VeskDoPFramer::prepare(std::uint8_t byte, int validBits) const
{
    // The bit order is settled first, so that the valid samples lie at the top of the byte and the
    // mask below can keep them from there.
    std::uint8_t ordered = m_lsbFirst ? reversedBits(byte) : byte;
    if (validBits < 8) {
        // With 3 valid bits keep is 0xE0, and the low five bits of 0x69 (0x09) fill the rest.
        const std::uint8_t keep = std::uint8_t(0xFF << (8 - validBits));
        ordered = std::uint8_t((ordered & keep) | (kIdlePattern & ~keep));
    }
    return ordered;
}

VeskStatus VeskDoPFramer::consume(const VeskDSDByteFrames& frames)
{
    if (frames.channels != m_channels)
        return VeskDSDParserError::malformed(QStringLiteral("DoP channel frame"));
    for (std::int64_t f = 0; f < frames.count; ++f) {
        const int valid = frames.validBits(f);
        if (valid > 8)
            return VeskDSDParserError::malformed(QStringLiteral("DoP valid-bit count"));
        if (!m_isWaiting) {
            for (int c = 0; c < m_channels; ++c)
                m_waiting[std::size_t(c)] = prepare(frames.at(c, f), valid);
            m_isWaiting = true;
            continue;
        }
        for (int c = 0; c < m_channels; ++c)
            m_later[std::size_t(c)] = prepare(frames.at(c, f), valid);
        if (VeskStatus appended = appendFrame(m_later.data()); !appended)
            return appended;
    }
    return {};
}

VeskStatus VeskDoPFramer::appendFrame(const std::uint8_t* later)
{
    for (int c = 0; c < m_channels; ++c) {
        m_buffer.append(char(later[c]));
        m_buffer.append(char(m_waiting[std::size_t(c)]));
        m_buffer.append(char(m_marker));
    }
    m_marker = m_marker == kFirstMarker ? kSecondMarker : kFirstMarker;
    const std::uint64_t frameBytes = 3 * std::uint64_t(m_channels);
    // Tested before adding, because an unsigned sum would wrap round silently.
    if (m_carrierBytes > std::numeric_limits<std::uint64_t>::max() - frameBytes)
        return VeskDSDParserError::malformed(QStringLiteral("DoP byte-count overflow"));
    m_carrierBytes += frameBytes;
    m_isWaiting = false;
    if (std::size_t(m_buffer.size()) >= kWriteThresholdBytes) {
        VeskStatus written = m_write(m_buffer);
        // Cleared whether or not the write succeeded, so a failed chunk is not offered again.
        m_buffer.clear();
        return written;
    }
    return {};
}

VeskStatus VeskDoPFramer::finish()
{
    if (m_isWaiting) {
        if (!m_isDSF)
            return VeskDSDParserError::malformed(QStringLiteral("DoP source ends with an incomplete two-byte frame"));
        std::fill(m_later.begin(), m_later.end(), kIdlePattern);
        if (VeskStatus appended = appendFrame(m_later.data()); !appended)
            return appended;
    }
    if (m_buffer.isEmpty())
        return {};
    VeskStatus written = m_write(m_buffer);
    m_buffer.clear();
    return written;
}

} // namespace vesk
