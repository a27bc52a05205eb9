#pragma once

#include "AudioConversionFormat.h"

#include <cstdint>

namespace vesk {

// The encoder settings of one conversion: the source's rate and channels,
// and what the kind adds. PCM is always integer and interleaved.
struct AudioOutputSettings {
    enum class FormatId { linearPcm, alac, flac, aac };
    // The encoder's high quality level, as the AAC settings name it.
    static constexpr int kHighEncoderQuality = 96;

    FormatId formatId = FormatId::linearPcm;
    double sampleRate = 0;
    int channels = 0;
    // Linear PCM only.
    int linearPcmBitDepth = 0;
    bool linearPcmIsFloat = false;
    bool linearPcmIsBigEndian = false;
    bool linearPcmIsNonInterleaved = false;
    // ALAC and FLAC: the requested depth, which the encoder follows as far as
    // it can (24 bits at most).
    int encoderBitDepthHint = 0;
    // AAC only, in bit/s.
    int64_t encoderBitRate = 0;
    int encoderAudioQuality = 0;

    friend bool operator==(const AudioOutputSettings&, const AudioOutputSettings&) = default;
};

namespace AudioBatchConverter {

// 16 for requests up to 16, 24 for 17 to 24, 32 (integer) for 25 and more.
int normalizedBitDepth(int requested);
// The bitrate clamped to 64...512 kbit/s, in bit/s.
int64_t normalizedBitRate(int requestedKbps);

AudioOutputSettings outputSettings(AudioConversionFormat::Kind kind, int bitDepth, int bitrateKbps,
    double sampleRate, int channels);

} // namespace AudioBatchConverter

} // namespace vesk
