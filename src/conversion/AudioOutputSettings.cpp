/*
 * Builds the encoder settings for one conversion by bringing the requested depth or bitrate into
 * the supported range and filling in the fields that the chosen kind uses.
 */
#include "AudioOutputSettings.h"

#include <algorithm>

namespace vesk::AudioBatchConverter {

namespace {
constexpr int kMinimumAacKbps = 64;
constexpr int kMaximumAacKbps = 512;
} // namespace

// A request between two depths goes up, so 20 gives 24; zero and negative requests give 16.
int normalizedBitDepth(int requested)
{
    if (requested <= 16)
        return 16;
    if (requested <= 24)
        return 24;
    return 32;
}

// A request of 32 gives 64000 and one of 1000 gives 512000.
int64_t normalizedBitRate(int requestedKbps)
{
    return int64_t(std::clamp(requestedKbps, kMinimumAacKbps, kMaximumAacKbps)) * 1000;
}

AudioOutputSettings outputSettings(AudioConversionFormat::Kind kind, int bitDepth, int bitrateKbps,
    double sampleRate, int channels)
{
    using Kind = AudioConversionFormat::Kind;
    // Fields the kind does not use keep their defaults, so settings that differ only in an ignored
    // request, such as the bitrate for FLAC, compare equal.
    AudioOutputSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    switch (kind) {
    case Kind::wav:
    case Kind::aiff:
    case Kind::caf:
        settings.formatId = AudioOutputSettings::FormatId::linearPcm;
        settings.linearPcmBitDepth = normalizedBitDepth(bitDepth);
        settings.linearPcmIsBigEndian = kind == Kind::aiff;
        break;
    case Kind::alac:
        settings.formatId = AudioOutputSettings::FormatId::alac;
        settings.encoderBitDepthHint = normalizedBitDepth(bitDepth);
        break;
    case Kind::flac:
        settings.formatId = AudioOutputSettings::FormatId::flac;
        settings.encoderBitDepthHint = normalizedBitDepth(bitDepth);
        break;
    case Kind::aac:
        settings.formatId = AudioOutputSettings::FormatId::aac;
        settings.encoderBitRate = normalizedBitRate(bitrateKbps);
        settings.encoderAudioQuality = AudioOutputSettings::kHighEncoderQuality;
        break;
    }
    return settings;
}

} // namespace vesk::AudioBatchConverter
