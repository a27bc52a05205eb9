#pragma once

#include "core/VeskAudioSegment.h"
#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// Reads a local audio file as 32-bit float PCM, channel by channel, at the
// file's own rate: DSF and DFF (recognised by their content) through the DSD
// playback decimator at 176.4 kHz (or the nearest rate a whole factor
// gives), everything else through the media layer's decoder, which opens
// what the player opens (the formats converted before playback are refused).
// Each read fills exactly the frames asked for, except at the end, so
// fixed-size chunks are fixed. The length is exact: where the container only
// estimates it, the file's packets are counted first. One thread at a time.
class VeskDecodedAudioReader {
public:
    virtual ~VeskDecodedAudioReader() = default;

    // `path` may be a symbolic link; the file it leads to is read. Errors:
    // those of the decoder or the DSD parser, with a sentence.
    static VeskResult<std::unique_ptr<VeskDecodedAudioReader>> open(const QString& path);

    double sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // Of the whole audio, or of the segment once limitTo() chose one.
    std::int64_t lengthFrames() const { return m_lengthFrames; }

    // From now on only `segment` of the audio is read: the next read starts
    // at its first frame (exactly, as the player starts a segment) and reads
    // end at its end or the audio's, whichever comes first. A segment that
    // starts at or past the end has no frames. Call it before the first
    // read. Errors: those of decoding up to the start.
    VeskStatus limitTo(const VeskAudioSegment& segment);

    // Reads up to `frames` frames (at most the capacity given to reserve());
    // fewer only at the end of the audio (or segment), 0 there.
    VeskResult<int> read(int frames);
    // Channel c's samples of the last read.
    const float* channel(int c) const { return m_planar.data() + std::size_t(c) * m_capacity; }
    // Room for reads of up to `frames` frames.
    void reserve(int frames);

protected:
    // Reads up to `frames` frames, at most the capacity, into the channel
    // buffers; fewer only at the end of the audio.
    virtual VeskResult<int> readFrames(int frames) = 0;
    // Moves on from the start of the audio to frame `frame` (within the
    // audio's length), before any read.
    virtual VeskStatus skipTo(std::int64_t frame) = 0;

    float* channelBuffer(int c) { return m_planar.data() + std::size_t(c) * m_capacity; }
    int capacity() const { return int(m_capacity); }

    double m_sampleRate = 0;
    int m_channels = 0;
    std::int64_t m_lengthFrames = -1;

private:
    std::vector<float> m_planar;
    std::size_t m_capacity = 0;
    // Frames left to read of a chosen segment; none: read to the end.
    std::optional<std::int64_t> m_remaining;
};

} // namespace vesk
