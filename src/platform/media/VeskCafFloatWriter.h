#pragma once

#include "core/VeskAtomicPersistence.h"
#include "core/VeskResult.h"

#include <cstdint>
#include <vector>

namespace vesk {

// Writes 32-bit float little-endian linear PCM into a CAF file through an
// already created file handle: the header ("desc" with the rate as a 64-bit
// float, so fractional rates survive, and a "chan" channel layout), then the
// interleaved samples, then the data chunk's size. Samples are gathered and
// written about 1 MiB at a time (large appends go straight to the file), and
// the kernel starts writing them out as they come. The caller owns the
// file's name (staging, commit, removal after a failure). One thread at a
// time.
class VeskCafFloatWriter {
public:
    explicit VeskCafFloatWriter(VeskFileHandle handle);

    // Writes nothing yet; call once, before the first samples. `channelMask`
    // names the channels in the usual speaker-bit order (front left = bit 0);
    // 0 takes the customary layout for the count.
    VeskStatus start(double sampleRate, int channels, std::uint64_t channelMask = 0);
    VeskStatus appendInterleaved(const float* samples, std::size_t frames);
    // Channel c's samples at channels[c]; interleaved on the way out.
    VeskStatus appendPlanar(const float* const* channels, std::size_t frames);
    // Writes what is gathered, sets the data size, syncs and closes the file.
    VeskStatus finish();
    // Closes the file, ignoring errors (after a failure; the caller removes it).
    void abandon();

    std::int64_t framesWritten() const { return m_frames; }
    const QString& path() const { return m_handle.path(); }

private:
    VeskStatus flushIfFull();
    VeskStatus flush();
    VeskStatus writeOut(const char* bytes, std::size_t length);

    VeskFileHandle m_handle;
    std::vector<char> m_buffer;
    int m_channels = 0;
    std::int64_t m_dataSizeOffset = 0;
    std::int64_t m_dataBytes = 0;
    std::int64_t m_frames = 0;
    // Bytes written to the file, and where the data not yet handed to the
    // kernel's write-out starts.
    std::int64_t m_fileBytes = 0;
    std::int64_t m_writebackFrom = 0;
};

} // namespace vesk
