#pragma once

#include <cstddef>
#include <memory>

namespace vesk {

// A block of interleaved 32-bit float frames with a fixed capacity and a
// current length, the unit the conversion loop reads and hands on.
class AudioPcmBuffer {
public:
    // Nothing when the memory cannot be had.
    static std::unique_ptr<AudioPcmBuffer> create(int channels, int frameCapacity);

    int channels() const { return m_channels; }
    int frameCapacity() const { return m_frameCapacity; }
    int frameLength() const { return m_frameLength; }
    void setFrameLength(int frames) { m_frameLength = frames < 0 ? 0 : frames > m_frameCapacity ? m_frameCapacity : frames; }
    float* data() { return m_samples.get(); }
    const float* data() const { return m_samples.get(); }

private:
    AudioPcmBuffer(int channels, int frameCapacity, std::unique_ptr<float[]> samples);
    int m_channels;
    int m_frameCapacity;
    int m_frameLength = 0;
    std::unique_ptr<float[]> m_samples;
};

} // namespace vesk
