#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vesk::ffmpeg {

// Encodes interleaved 32-bit float PCM into a new audio file through
// libavcodec and libavformat: integer PCM (16, 24 or 32 bits, either byte
// order), ALAC, FLAC or AAC, in a WAV, AIFF, CAF, MP4 (m4a) or FLAC
// container. The rate and channel count are kept as given; samples are only
// converted to the codec's sample format (no dither, no resampling), so
// integer samples that fit the output's depth come out unchanged.
//
// The caller opens the output file (a descriptor open for writing, empty);
// the encoder writes and seeks through it and never opens a path itself. A
// write error (a full disk, a file-size limit) is a POSIX error carrying its
// errno. One thread at a time; blocking.
class FfmpegAudioEncoder {
public:
    enum class Codec { PcmLittleEndian, PcmBigEndian, Alac, Flac, Aac };
    enum class Container { Wav, Aiff, Caf, Mp4, Flac };

    struct Settings {
        Codec codec = Codec::PcmLittleEndian;
        Container container = Container::Wav;
        int sampleRate = 0;
        int channels = 0;
        // 16, 24 or 32 for PCM; ALAC and FLAC take 16 or 24 (32 gives 24).
        int bitsPerSample = 16;
        // AAC only, in bit/s.
        int64_t bitRate = 0;
    };

    // AIFF keeps 32-bit chunk sizes: its sound data must stay below this.
    static constexpr int64_t kMaximumAiffDataBytes = 0xFFFFFFFFLL - 4096;

    // Prepares the codec and writes the container's header into `descriptor`
    // (which stays owned by the caller). A pairing the codec cannot produce
    // (an AAC rate above 96 kHz, more channels than the codec takes) is a
    // Media error whose code is kUnsupportedFormat.
    static constexpr int kUnsupportedFormat = 1;
    static VeskResult<std::unique_ptr<FfmpegAudioEncoder>> open(int descriptor, const QString& path,
        const Settings& settings);

    ~FfmpegAudioEncoder();
    FfmpegAudioEncoder(const FfmpegAudioEncoder&) = delete;
    FfmpegAudioEncoder& operator=(const FfmpegAudioEncoder&) = delete;

    // Encodes `frames` interleaved frames of `channels` samples each.
    VeskStatus write(const float* interleaved, int frames);
    // Encodes what is held back, drains the codec and writes the trailer.
    // Nothing may be written after it.
    VeskStatus finish();

    // The codec's sample size as an ffprobe reader sees it.
    int bitsPerSample() const;

private:
    struct Impl;
    explicit FfmpegAudioEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace vesk::ffmpeg
