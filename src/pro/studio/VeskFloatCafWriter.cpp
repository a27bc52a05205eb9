/*
 * Builds a CAF audio file in one forward pass, then goes back to fix a single field. The
 * constructor puts the 68-byte header into the same buffer that later takes the samples, so the
 * header reaches the file with the first flush. Samples gather there until the buffer holds at
 * least 1 MiB. The length is unknown until the last append, so finish flushes the rest, writes the
 * real size over a placeholder, then syncs and closes.
 */
#include "VeskFloatCafWriter.h"

#include "core/VeskPosixCalls.h"

#include <QByteArray>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vesk {

namespace {

constexpr size_t kWriteChunkBytes = size_t(1) << 20;
// CAF's linear-PCM flags: IEEE float, little-endian samples.
constexpr uint32_t kFloatLittleEndianFlags = 1u | 2u;
// Offset of the data chunk's 64-bit size in the header below.
constexpr off_t kDataSizeOffset = 8 + 12 + 32 + 4;
// The edit count sits inside the data chunk ahead of the samples, so the chunk's size has to
// include its four bytes.
constexpr int64_t kEditCountBytes = 4;

template <typename T>
void appendBigEndian(std::vector<char>& bytes, T value)
{
    const T big = qToBigEndian(value);
    const auto* raw = reinterpret_cast<const char*>(&big);
    bytes.insert(bytes.end(), raw, raw + sizeof big);
}

void appendTag(std::vector<char>& bytes, const char (&tag)[5])
{
    bytes.insert(bytes.end(), tag, tag + 4);
}

} // namespace

VeskFloatCafWriter::VeskFloatCafWriter(VeskFileHandle handle, double sampleRate, int channels)
    : m_handle(std::move(handle))
    , m_channels(channels)
{
    // The extra 4096 bytes leave room for a small append to carry the buffer past the chunk size
    // without reallocating.
    m_buffer.reserve(kWriteChunkBytes + 4096);
    appendTag(m_buffer, "caff");
    appendBigEndian<uint16_t>(m_buffer, 1); // version
    appendBigEndian<uint16_t>(m_buffer, 0); // flags
    appendTag(m_buffer, "desc");
    appendBigEndian<int64_t>(m_buffer, 32);
    // The rate is stored as a big-endian double: its bits are copied into an integer so that
    // appendBigEndian can swap them.
    uint64_t rateBits = 0;
    std::memcpy(&rateBits, &sampleRate, sizeof rateBits);
    appendBigEndian<uint64_t>(m_buffer, rateBits);
    appendTag(m_buffer, "lpcm");
    appendBigEndian<uint32_t>(m_buffer, kFloatLittleEndianFlags);
    appendBigEndian<uint32_t>(m_buffer, uint32_t(4 * channels)); // bytes per packet
    appendBigEndian<uint32_t>(m_buffer, 1);                      // frames per packet
    appendBigEndian<uint32_t>(m_buffer, uint32_t(channels));
    appendBigEndian<uint32_t>(m_buffer, 32);                     // bits per channel
    appendTag(m_buffer, "data");
    appendBigEndian<int64_t>(m_buffer, -1); // patched once the length is known
    appendBigEndian<uint32_t>(m_buffer, 0); // edit count
}

VeskStatus VeskFloatCafWriter::append(const float* interleaved, size_t frames)
{
    const size_t bytes = frames * size_t(m_channels) * sizeof(float);
    const auto* raw = reinterpret_cast<const char*>(interleaved);
    m_buffer.insert(m_buffer.end(), raw, raw + bytes);
    m_dataBytes += int64_t(bytes);
    m_frames += int64_t(frames);
    if (m_buffer.size() >= kWriteChunkBytes)
        return flush();
    return {};
}

VeskStatus VeskFloatCafWriter::finish()
{
    if (VeskStatus flushed = flush(); !flushed)
        return flushed;
    // For 1000 stereo frames the samples take 8000 bytes, so the stored size is 8004.
    const int64_t size = qToBigEndian<int64_t>(m_dataBytes + kEditCountBytes);
    if (::pwrite(m_handle.descriptor(), &size, sizeof size, kDataSizeOffset) != ssize_t(sizeof size))
        return VeskError::posix(errno ? errno : EIO, m_handle.path());
    if (::fsync(m_handle.descriptor()) != 0)
        return VeskError::posix(errno, m_handle.path());
    return m_handle.close();
}

void VeskFloatCafWriter::abandon()
{
    VeskAtomicPersistence::closeFileHandle(m_handle);
}

VeskStatus VeskFloatCafWriter::flush()
{
    if (m_buffer.empty())
        return {};
    VeskStatus written = posixcalls::writeAll(m_handle.descriptor(), m_buffer.data(), m_buffer.size(), m_handle.path());
    // Emptied after a failed write too, so those bytes are not tried again by a later flush.
    m_buffer.clear();
    return written;
}

} // namespace vesk
