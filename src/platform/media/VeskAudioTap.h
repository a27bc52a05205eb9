#pragma once

namespace vesk {

enum class VeskSampleFormat {
    Float32, // 32-bit float, nominal range -1 ... 1
    Int16,   // signed 16-bit integer
};

// The PCM format a tap is prepared for. Samples are interleaved.
struct VeskAudioFormat {
    double sampleRate = 44100.0;
    int channels = 2;
    VeskSampleFormat sampleFormat = VeskSampleFormat::Float32;

    int bytesPerFrame() const { return channels * (sampleFormat == VeskSampleFormat::Int16 ? 2 : 4); }
};

// A PCM processing stage in a player item's render path: it sees every
// buffer after decoding and before volume and output, and may change it in
// place. prepare/process/unprepare are called on the real-time audio thread
// (prepare and unprepare may also come from the thread that attaches the tap
// before rendering starts): they must never allocate, lock, block, log or do
// I/O. process() is only called between prepare() and unprepare(), with at
// most `maxFrames` frames per call.
class VeskAudioTap {
public:
    virtual ~VeskAudioTap() = default;
    virtual void prepare(const VeskAudioFormat& format, int maxFrames) = 0;
    virtual void process(void* interleavedSamples, int frames) = 0;
    virtual void unprepare() = 0;
};

} // namespace vesk
