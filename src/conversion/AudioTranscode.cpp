/*
 * Converts one source file into an encoded staging file. After the source format and the expected
 * size are checked, the staging file is created and the encoder opened over its descriptor. A
 * single buffer then carries each chunk from the decoder through the input state to the converter,
 * until a read of zero frames leads to the final flush. The file is synchronized and closed last.
 * Cancellation is checked before every chunk and pass, and a stop request also sets a flag that
 * the decoder is given.
 */
#include "AudioBatchConverter.h"
#include "AudioEncodingConverter.h"
#include "AudioSourceFile.h"

#include "core/VeskTaskContext.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegAudioEncoder.h"

#include <atomic>
#include <cmath>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::AudioBatchConverter {

namespace {

constexpr int kMaximumChannels = 128;
// Passes of one chunk that may still report more output before the
// converter counts as stuck, and passes of the final flush.
constexpr int kMaximumChunkPasses = 256;
constexpr int kMaximumFlushPasses = 32;

// Feeds one chunk to the converter. AudioEncodingConverter ends a pass with a status handled here,
// so the first pass normally settles the chunk and the pass limit only bounds the loop.
VeskStatus convertChunk(AudioEncodingConverter& converter, VeskConverterInputState& state)
{
    const auto input = [&state](AudioConverterInputStatus& status) { return state.provideInput(status); };
    for (int pass = 0; pass < kMaximumChunkPasses; ++pass) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live;
        VeskError error;
        const AudioConverterOutputStatus status = converter.convert(input, error);
        // An error without a message is replaced by the general converter failure, so the caller
        // gets something to show.
        if (status == AudioConverterOutputStatus::error)
            return error.message.isEmpty() ? makeConversionError(ConversionError::converterFailed) : error;
        if (status == AudioConverterOutputStatus::inputRanDry || status == AudioConverterOutputStatus::endOfStream)
            return {};
    }
    return makeConversionError(ConversionError::converterFailed);
}

VeskStatus flush(AudioEncodingConverter& converter)
{
    // Reports the end of the stream at every call, which makes the converter finish its encoder.
    const auto ended = [](AudioConverterInputStatus& status) -> AudioPcmBuffer* {
        status = AudioConverterInputStatus::endOfStream;
        return nullptr;
    };
    for (int pass = 0; pass < kMaximumFlushPasses; ++pass) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live;
        VeskError error;
        const AudioConverterOutputStatus status = converter.convert(ended, error);
        if (status == AudioConverterOutputStatus::error)
            return error.message.isEmpty() ? makeConversionError(ConversionError::converterFailed) : error;
        if (status == AudioConverterOutputStatus::endOfStream || status == AudioConverterOutputStatus::inputRanDry)
            return {};
    }
    return makeConversionError(ConversionError::converterFailed);
}

// Whether the encoded file would certainly pass the container's limit.
bool exceedsContainer(AudioConversionFormat::Kind kind, const ffmpeg::FfmpegAudioDecoder::SourceFormat& source,
    int bitDepth)
{
    // A length of zero or less gives nothing to estimate from, so such a source is let through.
    if (kind != AudioConversionFormat::Kind::aiff || source.lengthFrames <= 0)
        return false;
    // Computed in double so that a long source cannot overflow: 44100000 stereo frames at 24 bits
    // give 264600000 bytes.
    const double bytes = double(source.lengthFrames) * source.channels * (normalizedBitDepth(bitDepth) / 8);
    return bytes > double(ffmpeg::FfmpegAudioEncoder::kMaximumAiffDataBytes);
}

} // namespace

VeskStatus transcode(const QString& source, const QString& staging, const TranscodeSettings& settings)
{
    // Declared before the stop callback and the decoder, which both refer to it, so it is
    // destroyed after them.
    std::atomic<bool> aborted{false};
    std::stop_callback onStop(VeskTaskContext::currentStopToken(), [&aborted] { aborted.store(true); });

    VeskResult<AudioSourceFile> file = AudioSourceFile::open(source);
    if (!file)
        return file.error();
    auto decoder = file->openDecoder(&aborted);
    if (!decoder) {
        // Once a stop was requested, a failure to open counts as cancellation, whatever error the
        // decoder gave.
        if (aborted.load())
            return VeskError::cancelled();
        return decoder.error();
    }
    const auto& format = (*decoder)->source();
    if (format.sampleRate <= 0 || format.channels < 1 || format.channels > kMaximumChannels)
        return makeConversionError(ConversionError::invalidSourceFormat, source);
    // Checked before the staging file is created, so a source that is too long leaves nothing
    // behind.
    if (exceedsContainer(settings.kind, format, settings.bitDepth))
        return makeConversionError(ConversionError::invalidDestinationFormat, source);

    const AudioOutputSettings output = outputSettings(settings.kind, settings.bitDepth, settings.bitrateKbps,
        double(format.sampleRate), format.channels);
    // A file the user exports gets what the umask gives a new file.
    VeskResult<VeskFileHandle> handle
        = VeskAtomicPersistence::makeFileHandle(staging, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    // The converter is declared after the handle, so on an early return it is destroyed while its
    // descriptor is still open.
    auto converter = AudioEncodingConverter::create(settings.kind, output, handle->descriptor(), staging);
    if (!converter)
        return converter.error();

    std::unique_ptr<AudioPcmBuffer> input = AudioPcmBuffer::create(format.channels, kInputBufferFrames);
    if (!input)
        return makeConversionError(ConversionError::couldNotCreateBuffer, source);
    VeskConverterInputState state(input.get());

    for (;;) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live;
        input->setFrameLength(0);
        VeskResult<int> read = (*decoder)->read(input->data(), kInputBufferFrames);
        if (!read)
            return aborted.load() ? VeskError::cancelled() : read.error();
        input->setFrameLength(*read);
        // Zero frames mark the end of the source; a source without frames comes here on the first
        // round and is still flushed.
        if (*read == 0) {
            if (VeskStatus flushed = flush(**converter); !flushed)
                return flushed;
            break;
        }
        // The same buffer serves every chunk, so the state is rearmed only after the new samples
        // and length are in place.
        state.rearm();
        if (VeskStatus converted = convertChunk(**converter, state); !converted)
            return converted;
    }
    // Destroys the converter and its encoder first, so nothing uses the descriptor any more when
    // it is synchronized and closed.
    converter->reset();
    if (::fsync(handle->descriptor()) != 0)
        return VeskError::posix(errno, staging);
    return handle->close();
}

} // namespace vesk::AudioBatchConverter
