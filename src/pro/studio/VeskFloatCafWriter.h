#pragma once

#include "core/VeskAtomicPersistence.h"

#include <cstdint>
#include <vector>

namespace vesk {

// Writes interleaved little-endian 32-bit float PCM as a CAF file into an
// open, empty file: the header, the samples (gathered into 1 MiB writes),
// then the data chunk's final size. `finish` syncs and closes the file and
// reports any failure; a writer given up on is closed by `abandon`.
class VeskFloatCafWriter {
public:
    VeskFloatCafWriter(VeskFileHandle handle, double sampleRate, int channels);

    VeskStatus append(const float* interleaved, size_t frames);
    VeskStatus finish();
    void abandon();

    int64_t framesWritten() const { return m_frames; }

private:
    VeskStatus flush();

    VeskFileHandle m_handle;
    int m_channels = 0;
    std::vector<char> m_buffer;
    int64_t m_dataBytes = 0;
    int64_t m_frames = 0;
};

} // namespace vesk
