/*
 * Allocates the sample storage for a PCM buffer and reports bad sizes and lack of memory alike as
 * null.
 */
#include "AudioPcmBuffer.h"

#include <new>

namespace vesk {

AudioPcmBuffer::AudioPcmBuffer(int channels, int frameCapacity, std::unique_ptr<float[]> samples)
    : m_channels(channels)
    , m_frameCapacity(frameCapacity)
    , m_samples(std::move(samples))
{
}

std::unique_ptr<AudioPcmBuffer> AudioPcmBuffer::create(int channels, int frameCapacity)
{
    if (channels <= 0 || frameCapacity <= 0)
        return nullptr;
    // The samples start uninitialized and the length at 0; two channels of 4096 frames take 8192
    // floats.
    std::unique_ptr<float[]> samples(new (std::nothrow) float[size_t(channels) * size_t(frameCapacity)]);
    if (!samples)
        return nullptr;
    return std::unique_ptr<AudioPcmBuffer>(new AudioPcmBuffer(channels, frameCapacity, std::move(samples)));
}

} // namespace vesk
