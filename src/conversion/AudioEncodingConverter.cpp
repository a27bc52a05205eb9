/*
 * Turns a stream of float PCM buffers into an encoded file through FFmpeg. The create function
 * checks the sample rate, maps the output settings to encoder settings and opens the encoder over
 * the given descriptor. After that, convert is called repeatedly, and each call pulls buffers from
 * the callback and writes them until the callback has nothing more to give. When the callback
 * reports the end of the stream, convert finishes the encoder and takes no further input.
 */
#include "AudioEncodingConverter.h"

#include "AudioConversionError.h"

#include "platform/ffmpeg/FfmpegAudioEncoder.h"

#include <cmath>
#include <cstdint>

namespace vesk {

using ffmpeg::FfmpegAudioEncoder;

namespace {

FfmpegAudioEncoder::Settings encoderSettings(AudioConversionFormat::Kind kind, const AudioOutputSettings& settings)
{
    FfmpegAudioEncoder::Settings out;
    // The PCM kinds get their final container here; for the other kinds this first gives WAV,
    // which the switch below replaces with MP4 or FLAC.
    out.container = kind == AudioConversionFormat::Kind::aiff ? FfmpegAudioEncoder::Container::Aiff
        : kind == AudioConversionFormat::Kind::caf            ? FfmpegAudioEncoder::Container::Caf
                                                              : FfmpegAudioEncoder::Container::Wav;
    // The caller has checked that the rate lies between 1 and INT32_MAX, so the rounded value fits
    // an int.
    out.sampleRate = int(std::lround(settings.sampleRate));
    out.channels = settings.channels;
    switch (settings.formatId) {
    case AudioOutputSettings::FormatId::linearPcm:
        out.codec = settings.linearPcmIsBigEndian ? FfmpegAudioEncoder::Codec::PcmBigEndian
                                                  : FfmpegAudioEncoder::Codec::PcmLittleEndian;
        out.bitsPerSample = settings.linearPcmBitDepth;
        break;
    case AudioOutputSettings::FormatId::alac:
        out.codec = FfmpegAudioEncoder::Codec::Alac;
        out.container = FfmpegAudioEncoder::Container::Mp4;
        out.bitsPerSample = settings.encoderBitDepthHint;
        break;
    case AudioOutputSettings::FormatId::flac:
        out.codec = FfmpegAudioEncoder::Codec::Flac;
        out.container = FfmpegAudioEncoder::Container::Flac;
        out.bitsPerSample = settings.encoderBitDepthHint;
        break;
    case AudioOutputSettings::FormatId::aac:
        out.codec = FfmpegAudioEncoder::Codec::Aac;
        out.container = FfmpegAudioEncoder::Container::Mp4;
        out.bitRate = settings.encoderBitRate;
        break;
    }
    return out;
}

} // namespace

AudioEncodingConverter::AudioEncodingConverter(std::unique_ptr<FfmpegAudioEncoder> encoder)
    : m_encoder(std::move(encoder))
{
}

// Defined here because the header only forward-declares the encoder, and unique_ptr needs the
// complete type to delete it.
AudioEncodingConverter::~AudioEncodingConverter() = default;

VeskResult<std::unique_ptr<AudioEncodingConverter>> AudioEncodingConverter::create(AudioConversionFormat::Kind kind,
    const AudioOutputSettings& settings, int descriptor, const QString& path)
{
    if (!std::isfinite(settings.sampleRate) || settings.sampleRate < 1 || settings.sampleRate > INT32_MAX)
        return AudioBatchConverter::makeConversionError(AudioBatchConverter::ConversionError::invalidDestinationFormat, path);
    auto encoder = FfmpegAudioEncoder::open(descriptor, path, encoderSettings(kind, settings));
    if (!encoder) {
        // The domain is compared as well, since a code has its meaning only within its domain;
        // other failures go back unchanged.
        if (encoder.error().domain == VeskError::Domain::Media
            && encoder.error().code == FfmpegAudioEncoder::kUnsupportedFormat)
            return AudioBatchConverter::makeConversionError(
                AudioBatchConverter::ConversionError::invalidDestinationFormat, path);
        return encoder.error();
    }
    return std::unique_ptr<AudioEncodingConverter>(new AudioEncodingConverter(std::move(*encoder)));
}

AudioConverterOutputStatus AudioEncodingConverter::convert(const InputCallback& input, VeskError& error)
{
    if (m_ended)
        return AudioConverterOutputStatus::endOfStream;
    for (;;) {
        AudioConverterInputStatus status = AudioConverterInputStatus::noDataNow;
        AudioPcmBuffer* buffer = input(status);
        if (status == AudioConverterInputStatus::haveData && buffer) {
            VeskStatus written = m_encoder->write(buffer->data(), buffer->frameLength());
            if (!written) {
                error = written.error();
                return AudioConverterOutputStatus::error;
            }
            continue;
        }
        if (status == AudioConverterInputStatus::endOfStream) {
            // Set before finish, so a finish that failed is not tried again: the next call returns
            // endOfStream at once.
            m_ended = true;
            VeskStatus finished = m_encoder->finish();
            if (!finished) {
                error = finished.error();
                return AudioConverterOutputStatus::error;
            }
            return AudioConverterOutputStatus::endOfStream;
        }
        // Also reached when the callback reports data but hands over no buffer.
        return AudioConverterOutputStatus::inputRanDry;
    }
}

} // namespace vesk
