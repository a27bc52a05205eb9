#include "VeskCafFloatWriter.h"

#include "core/VeskPosixCalls.h"

#include <QByteArray>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr std::size_t kWriteChunkBytes = std::size_t(1) << 20;
// Samples at least this large go to the file from the caller's buffer,
// without a copy into the gathering buffer.
constexpr std::size_t kDirectWriteBytes = std::size_t(256) << 10;
// After this much new data the kernel is asked to start writing it out, so
// that the closing fsync finds little left to wait for.
constexpr std::int64_t kWritebackBytes = std::int64_t(8) << 20;
// Linear-PCM flags: IEEE float, little-endian samples.
constexpr std::uint32_t kFloatLittleEndianFlags = 1u | 2u;
constexpr std::uint32_t kLayoutTagUseChannelBitmap = 1u << 16;
constexpr std::int64_t kEditCountBytes = 4;

template <typename T>
void appendBigEndian(QByteArray& bytes, T value)
{
    const T big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// The speaker bits of the customary layouts for 1 to 8 channels (mono is
// front centre); beyond that the lowest bits in order.
std::uint64_t defaultMask(int channels)
{
    static constexpr std::uint64_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    if (channels >= 0 && channels <= 8)
        return kMasks[channels];
    return channels >= 32 ? 0xFFFFFFFFu : (std::uint64_t(1) << channels) - 1;
}

} // namespace

VeskCafFloatWriter::VeskCafFloatWriter(VeskFileHandle handle)
    : m_handle(std::move(handle))
{
    m_buffer.reserve(kWriteChunkBytes + 65536);
}

VeskStatus VeskCafFloatWriter::start(double sampleRate, int channels, std::uint64_t channelMask)
{
    m_channels = channels;
    QByteArray header;
    header.append("caff", 4);
    appendBigEndian<std::uint16_t>(header, 1); // version
    appendBigEndian<std::uint16_t>(header, 0); // flags
    header.append("desc", 4);
    appendBigEndian<std::int64_t>(header, 32);
    std::uint64_t rateBits = 0;
    std::memcpy(&rateBits, &sampleRate, sizeof rateBits);
    appendBigEndian<std::uint64_t>(header, rateBits);
    header.append("lpcm", 4);
    appendBigEndian<std::uint32_t>(header, kFloatLittleEndianFlags);
    appendBigEndian<std::uint32_t>(header, std::uint32_t(4 * channels)); // bytes per packet
    appendBigEndian<std::uint32_t>(header, 1);                           // frames per packet
    appendBigEndian<std::uint32_t>(header, std::uint32_t(channels));
    appendBigEndian<std::uint32_t>(header, 32);                          // bits per channel
    header.append("chan", 4);
    appendBigEndian<std::int64_t>(header, 12);
    appendBigEndian<std::uint32_t>(header, kLayoutTagUseChannelBitmap);
    appendBigEndian<std::uint32_t>(header, std::uint32_t(channelMask != 0 ? channelMask : defaultMask(channels)));
    appendBigEndian<std::uint32_t>(header, 0); // no channel descriptions
    header.append("data", 4);
    m_dataSizeOffset = header.size();
    appendBigEndian<std::int64_t>(header, -1); // set by finish() once the length is known
    appendBigEndian<std::uint32_t>(header, 0); // edit count
    m_buffer.insert(m_buffer.end(), header.begin(), header.end());
    return {};
}

VeskStatus VeskCafFloatWriter::appendInterleaved(const float* samples, std::size_t frames)
{
    const std::size_t bytes = frames * std::size_t(m_channels) * sizeof(float);
    const auto* begin = reinterpret_cast<const char*>(samples);
    m_dataBytes += std::int64_t(bytes);
    m_frames += std::int64_t(frames);
    if (bytes >= kDirectWriteBytes) {
        if (VeskStatus flushed = flush(); !flushed)
            return flushed;
        return writeOut(begin, bytes);
    }
    m_buffer.insert(m_buffer.end(), begin, begin + bytes);
    return flushIfFull();
}

VeskStatus VeskCafFloatWriter::appendPlanar(const float* const* channels, std::size_t frames)
{
    const std::size_t count = frames * std::size_t(m_channels);
    const std::size_t at = m_buffer.size();
    m_buffer.resize(at + count * sizeof(float));
    auto* out = reinterpret_cast<float*>(m_buffer.data() + at);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < m_channels; ++c)
            std::memcpy(out + i * std::size_t(m_channels) + std::size_t(c), channels[c] + i, sizeof(float));
    }
    m_dataBytes += std::int64_t(count * sizeof(float));
    m_frames += std::int64_t(frames);
    return flushIfFull();
}

VeskStatus VeskCafFloatWriter::flushIfFull()
{
    return m_buffer.size() >= kWriteChunkBytes ? flush() : VeskStatus{};
}

VeskStatus VeskCafFloatWriter::flush()
{
    if (m_buffer.empty())
        return {};
    VeskStatus written = writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return written;
}

VeskStatus VeskCafFloatWriter::writeOut(const char* bytes, std::size_t length)
{
    if (VeskStatus written = posixcalls::writeAll(m_handle.descriptor(), bytes, length, m_handle.path()); !written)
        return written;
    m_fileBytes += std::int64_t(length);
    if (m_fileBytes - m_writebackFrom >= kWritebackBytes) {
        // Only a hint: whether the data is safe is decided by the fsync in
        // finish(), so a failure here changes nothing.
        (void)::sync_file_range(m_handle.descriptor(), m_writebackFrom, m_fileBytes - m_writebackFrom,
            SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_fileBytes;
    }
    return {};
}

VeskStatus VeskCafFloatWriter::finish()
{
    if (VeskStatus flushed = flush(); !flushed)
        return flushed;
    const std::int64_t size = qToBigEndian<std::int64_t>(m_dataBytes + kEditCountBytes);
    errno = 0;
    if (::pwrite(m_handle.descriptor(), &size, sizeof size, m_dataSizeOffset) != ssize_t(sizeof size))
        return VeskError::posix(errno ? errno : EIO, m_handle.path());
    int synced = 0;
    do {
        synced = ::fsync(m_handle.descriptor());
    } while (synced != 0 && errno == EINTR);
    if (synced != 0)
        return VeskError::posix(errno, m_handle.path());
    return m_handle.close();
}

void VeskCafFloatWriter::abandon()
{
    VeskAtomicPersistence::closeFileHandle(m_handle);
}

} // namespace vesk
