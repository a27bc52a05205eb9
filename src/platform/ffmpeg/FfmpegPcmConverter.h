#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <stop_token>

namespace vesk::ffmpeg {

// Turns a local audio file of any format the media layer reads (the formats
// the player refuses included) into 32-bit float little-endian PCM in a CAF
// file, for playback in the source's place.
//
// The best audio stream is decoded whole. PCM sources keep their rate and
// channels. DSD sources (DSF, DFF, DST-compressed DFF included) go through
// FFmpeg's DSD decoder, whose FIR filter gives PCM at an eighth of the DSD
// bit rate, and are then halved by the flat resampler until the rate is at
// most 192 kHz: 176,400 Hz for the 44.1 kHz family, 192,000 Hz for the
// 48 kHz family, never a fractional rate.
//
// The output is written to a hidden staging file (mode 0600) beside
// `destination` and committed over it only when the whole stream decoded;
// a damaged or truncated source, a write error or a cancellation leaves the
// destination untouched and removes the staging file. Cancellation through
// `stop` is seen between packets, so it takes effect within a few
// milliseconds. Failures are values with a complete sentence (a file error
// keeps its system cause, such as a full disk). Any thread; blocking.
class FfmpegPcmConverter {
public:
    static constexpr int kMaximumDsdOutputRate = 192'000;
    // Staging files begin with this; a clean-up may remove stale ones.
    static constexpr const char* kStagingPrefix = ".vesk-prepare-";

    struct Output {
        int sampleRate = 0;
        int channels = 0;
        int64_t frames = 0;
    };

    static VeskResult<Output> convertToCaf(const QString& source, const QString& destination, std::stop_token stop);

    // The PCM rate a DSD decoder's output rate is brought down to.
    static int dsdOutputRate(int decodedRate);
};

} // namespace vesk::ffmpeg
