/*
 * Changes the sample rate of one audio file. The render() methods refuse to write over the source
 * and give each run a staging file beside the destination. There convert() opens the decoder,
 * resampler and writer, and a Conversion moves the frames: a decoding thread fills a bounded
 * queue, while the calling thread resamples and writes. The count of frames read sets how many may
 * be written, so the output is cut or padded to that length. Only a non-empty staging file from a
 * completed conversion is committed, and a leftover one is removed on success and failure alike.
 */
#include "VeskMasteringSRC.h"

#include "platform/media/VeskCafFloatWriter.h"
#include "VeskDecodedChunkQueue.h"
#include "VeskMasteringSRCError.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/soxr/SoxrResampler.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace vesk {

namespace {

// Passes that neither take input nor give output before the converter is
// taken as stuck.
constexpr int kMaximumIdlePasses = 2;

soxr::SoxrPrecision precisionFor(VeskSRCProfile profile)
{
    switch (profile) {
    case VeskSRCProfile::draft: return soxr::SoxrPrecision::bits16WideRolloff;
    case VeskSRCProfile::good: return soxr::SoxrPrecision::bits16;
    case VeskSRCProfile::high: return soxr::SoxrPrecision::bits20;
    case VeskSRCProfile::veryHigh: return soxr::SoxrPrecision::bits28;
    case VeskSRCProfile::mastering: return soxr::SoxrPrecision::bits32Steep;
    }
    // Reached only by a value outside the enum, which is treated like the high profile.
    return soxr::SoxrPrecision::bits20;
}

soxr::SoxrPhase phaseFor(VeskSRCPhase phase)
{
    switch (phase) {
    case VeskSRCPhase::linear: return soxr::SoxrPhase::linear;
    case VeskSRCPhase::minimum: return soxr::SoxrPhase::minimum;
    case VeskSRCPhase::intermediate: return soxr::SoxrPhase::intermediate;
    }
    return soxr::SoxrPhase::linear;
}

std::optional<QString> realPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // With a null buffer realpath() allocates the result, so it must be freed here once copied. It
    // fails when a part of the path doesn't exist, which gives an empty optional.
    char* resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// Decoded chunks held ahead of the converter, fewer for wide sources so the
// ring stays near the output buffer's size.
constexpr size_t kMaximumQueuedChunks = 4;
constexpr size_t kMinimumQueuedChunks = 2;
constexpr int64_t kQueueBytes = int64_t(16) << 20;

// A stereo chunk takes 32,768 × 2 × 4 bytes = 256 KiB, so 64 would fit in 16 MiB and the limit of
// 4 applies. At 40 channels a chunk is 5 MiB and 3 fit; at 128 it is 16 MiB and the minimum of 2
// applies, which still lets one chunk fill while another is converted.
size_t queuedChunksFor(int channels)
{
    const int64_t chunkBytes = int64_t(VeskMasteringSRC::kInputChunkFrames) * channels * int64_t(sizeof(float));
    return std::clamp<size_t>(size_t(kQueueBytes / std::max<int64_t>(chunkBytes, 1)), kMinimumQueuedChunks,
        kMaximumQueuedChunks);
}

// One conversion: decoder → converter → CAF writer, holding the length rule.
// The decoder runs on a thread of its own, a few chunks ahead; converting
// and writing stay on the calling thread.
class Conversion {
public:
    Conversion(ffmpeg::FfmpegAudioDecoder& decoder, soxr::SoxrResampler& resampler, VeskCafFloatWriter& writer,
        double ratio, int channels, const std::stop_token& stop, std::atomic<bool>& decoderAborted)
        : m_decoder(decoder)
        , m_resampler(resampler)
        , m_writer(writer)
        , m_ratio(ratio)
        , m_channels(channels)
        , m_stop(stop)
        , m_decoderAborted(decoderAborted)
    {
    }

    VeskStatus run(int64_t outputFrames)
    {
        std::optional<VeskDecodedChunkQueue> queue;
        // Both buffers are allocated before the thread starts, so running out of memory returns an
        // error with no thread to join.
        try {
            queue.emplace(queuedChunksFor(m_channels), size_t(VeskMasteringSRC::kInputChunkFrames) * m_channels);
            m_output.resize(size_t(outputFrames) * m_channels);
        } catch (const std::bad_alloc&) {
            return makeMasteringSRCError(VeskMasteringSRCError::couldNotCreateBuffer);
        }
        // A stop request closes the queue, so neither side stays waiting for a chunk. Declared
        // after the queue, this callback is destroyed before it and can't reach a queue that is
        // gone.
        std::stop_callback wake(m_stop, [&queue] { queue->close(); });
        std::thread decoding([this, &queue] { decode(*queue); });
        VeskStatus outcome = consume(*queue);
        if (!outcome) {
            // Stops a decoder still reading, so the thread ends promptly.
            m_decoderAborted.store(true, std::memory_order_relaxed);
            // The flag reaches a decoder busy reading; closing the queue reaches one waiting for a
            // free chunk. Both are needed before the join, which must happen on every path because
            // the thread uses the local queue.
            queue->close();
        }
        decoding.join();
        return outcome;
    }

private:
    // Body of the decoding thread, which touches only the decoder, the queue and its chunks; the
    // resampler, writer and frame count belong to the calling thread. It can't return a status, so
    // an error or the end of the source goes through finish(), and consume() picks it up from
    // there.
    void decode(VeskDecodedChunkQueue& queue)
    {
        for (;;) {
            VeskDecodedChunkQueue::Chunk* chunk = queue.acquireFree();
            if (!chunk)
                return;
            auto read = m_decoder.read(chunk->samples.data(), VeskMasteringSRC::kInputChunkFrames);
            if (!read) {
                queue.finish(read.error());
                return;
            }
            if (*read == 0) {
                queue.finish({});
                return;
            }
            chunk->frames = *read;
            queue.publish();
        }
    }

    VeskStatus consume(VeskDecodedChunkQueue& queue)
    {
        for (;;) {
            if (m_stop.stop_requested())
                return VeskError::cancelled();
            VeskDecodedChunkQueue::Chunk* chunk = queue.acquireFilled();
            // No chunk can mean a stop, a decoding error or the end of the source, and they are
            // tested in that order. A queue closed by a stop must not pass for the end, or a
            // shortened file would be drained and finished as complete.
            if (!chunk) {
                if (m_stop.stop_requested())
                    return VeskError::cancelled();
                if (VeskStatus decoded = queue.finishStatus(); !decoded)
                    return decoded;
                return drain();
            }
            // Counted before converting, because write() allows output only for frames already
            // counted. Otherwise the first chunk's whole output would be dropped.
            m_framesIn += chunk->frames;
            VeskStatus converted = convertChunk(chunk->samples.data(), size_t(chunk->frames));
            // The converter reads straight from the chunk, so it goes back to the decoder only
            // now, and before the error check so that both outcomes release it.
            queue.release();
            if (!converted)
                return converted;
        }
    }

private:
    // Rounds the running total, not each chunk, so rounding errors don't add up. From 44,100 to
    // 48,000 Hz, four full chunks (131,072 frames) give 142,663; rounding chunk by chunk would
    // give 142,664.
    int64_t framesDue() const { return std::llround(double(m_framesIn) * m_ratio); }

    // Writes what the converter gave, never past the length the input so
    // far allows.
    VeskStatus write(const float* frames, size_t count)
    {
        // With 35,666 frames due and 35,000 written, a pass that yields 1,000 has 666 kept and 334
        // dropped.
        const int64_t room = std::max<int64_t>(0, framesDue() - m_writer.framesWritten());
        const size_t kept = std::min<size_t>(count, size_t(room));
        return kept ? m_writer.appendInterleaved(frames, kept) : VeskStatus{};
    }

    VeskStatus convertChunk(const float* input, size_t frames)
    {
        size_t offset = 0;
        int idlePasses = 0;
        const size_t capacity = m_output.size() / m_channels;
        while (offset < frames) {
            if (m_stop.stop_requested())
                return VeskError::cancelled();
            auto step = m_resampler.process(input + offset * m_channels, frames - offset, m_output.data(),
                capacity);
            if (!step)
                return makeMasteringSRCError(VeskMasteringSRCError::converterFailed);
            // One pass without progress is tried again and a second in a row fails, which keeps a
            // stuck converter from looping here forever.
            if (step->framesConsumed == 0 && step->framesProduced == 0) {
                if (++idlePasses >= kMaximumIdlePasses)
                    return makeMasteringSRCError(VeskMasteringSRCError::converterFailed);
            } else {
                idlePasses = 0;
            }
            // The limit keeps the offset within the chunk; beyond it, the unsigned remainder would
            // wrap to a huge count.
            offset += std::min(step->framesConsumed, frames - offset);
            if (VeskStatus written = write(m_output.data(), step->framesProduced); !written)
                return written;
        }
        return {};
    }

    VeskStatus drain()
    {
        const size_t capacity = m_output.size() / m_channels;
        while (m_writer.framesWritten() < framesDue()) {
            if (m_stop.stop_requested())
                return VeskError::cancelled();
            auto produced = m_resampler.drain(m_output.data(), capacity);
            if (!produced)
                return makeMasteringSRCError(VeskMasteringSRCError::converterFailed);
            if (*produced == 0)
                break;
            if (VeskStatus written = write(m_output.data(), *produced); !written)
                return written;
        }
        // A converter that ends a little short is padded with silence, so
        // the length is the same for every profile and phase.
        std::fill(m_output.begin(), m_output.end(), 0.0f);
        while (m_writer.framesWritten() < framesDue()) {
            // Silence is written one buffer at a time: with a capacity of 40,000, 100,000 missing
            // frames take passes of 40,000, 40,000 and 20,000.
            const size_t missing = size_t(framesDue() - m_writer.framesWritten());
            if (VeskStatus written = write(m_output.data(), std::min(missing, capacity)); !written)
                return written;
        }
        return {};
    }

    // Borrowed from convert(), whose locals must outlive run(); the decoding thread is joined
    // before that returns.
    ffmpeg::FfmpegAudioDecoder& m_decoder;
    soxr::SoxrResampler& m_resampler;
    VeskCafFloatWriter& m_writer;
    const double m_ratio;
    const int m_channels;
    const std::stop_token& m_stop;
    std::atomic<bool>& m_decoderAborted;
    std::vector<float> m_output;
    int64_t m_framesIn = 0;
};

VeskStatus convert(const QString& source, const QString& staging, const VeskSRCConfiguration& given,
    const std::optional<VeskAudioSegment>& segment, const std::stop_token& stop)
{
    const VeskSRCConfiguration configuration = VeskSRCConfiguration::make(given.profile, given.phase,
        given.targetSampleRate, given.cutoffPercent, given.stopbandAttenuationDB);

    std::atomic<bool> aborted{false};
    // The decoder watches a plain flag, so a stop request is passed on to it. An open or seek that
    // fails after a stop is reported as cancelled, since the flag itself may have caused the
    // failure.
    std::stop_callback onStop(stop, [&aborted] { aborted.store(true, std::memory_order_relaxed); });
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(source), &aborted);
    if (!decoder)
        return stop.stop_requested() ? VeskError::cancelled() : decoder.error();

    const auto& format = (*decoder)->source();
    const double inputRate = format.sampleRate;
    const int channels = format.channels;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(inputRate > 0) || !std::isfinite(inputRate) || channels < 1 || channels > VeskMasteringSRC::kMaximumChannels)
        return makeMasteringSRCError(VeskMasteringSRCError::invalidFormat, source);
    const double outputRate = configuration.targetSampleRate > 0 ? configuration.targetSampleRate : inputRate;
    // Times become frames at the source's rate, as the cut is made before resampling. A segment
    // without an end passes -1 as its end frame.
    if (segment) {
        // As the player cuts a segment: the end first, then an exact seek.
        const VeskAudioSegment bounds = VeskAudioSegment::make(segment->startSeconds, segment->endSeconds);
        (*decoder)->setEndFrame(bounds.endFrame(inputRate).value_or(-1));
        if (VeskStatus moved = (*decoder)->seek(bounds.startFrame(inputRate), true); !moved)
            return stop.stop_requested() ? VeskError::cancelled() : moved;
    }

    auto resampler = soxr::SoxrResampler::open(inputRate, outputRate, channels, precisionFor(configuration.profile),
        phaseFor(configuration.phase));
    if (!resampler)
        return makeMasteringSRCError(VeskMasteringSRCError::invalidFormat, source);

    auto handle = VeskAtomicPersistence::makeFileHandle(staging, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    // The writer takes over the file handle; from here each failing return has to call abandon()
    // first, and only a full conversion reaches finish().
    VeskCafFloatWriter writer(std::move(*handle));
    if (VeskStatus started = writer.start(outputRate, channels); !started) {
        writer.abandon();
        return started;
    }
    Conversion conversion(**decoder, **resampler, writer, outputRate / std::max(inputRate, 1.0), channels, stop,
        aborted);
    VeskStatus converted = conversion.run(VeskMasteringSRC::outputBufferFrames(inputRate, outputRate, channels));
    if (!converted) {
        writer.abandon();
        return converted;
    }
    return writer.finish();
}

} // namespace

// Leaves room for one input chunk at the new rate plus 4,096 frames: 44,100 to 48,000 Hz in stereo
// gives 39,762. The byte limit comes last and wins: 128 channels take 512 bytes a frame, so at
// most 32,768 frames fit, and convertChunk() may need more passes for a chunk.
int64_t VeskMasteringSRC::outputBufferFrames(double inputRate, double outputRate, int channels)
{
    const double ratio = outputRate / std::max(inputRate, 1.0);
    const double wanted = std::ceil(std::max(ratio, 0.01) * kInputChunkFrames + 4096);
    // Limited while still a double, since converting a value too large for int64_t is undefined.
    int64_t frames = std::isfinite(wanted) ? int64_t(std::min(wanted, double(kMaximumOutputFrames)))
                                           : kMaximumOutputFrames;
    frames = std::clamp(frames, kMinimumOutputFrames, kMaximumOutputFrames);
    const int64_t bytesPerFrame = int64_t(std::max(channels, 1)) * int64_t(sizeof(float));
    return std::min(frames, kMaximumOutputBufferBytes / bytesPerFrame);
}

bool VeskMasteringSRC::sourceEqualsDestination(const QString& source, const QString& destination)
{
    const QString standardSource = VeskAtomicPersistence::standardizedPath(source);
    const QString standardDestination = VeskAtomicPersistence::standardizedPath(destination);
    if (standardSource == standardDestination)
        return true;
    struct stat sourceStat {};
    if (::stat(QFile::encodeName(standardSource).constData(), &sourceStat) != 0)
        return false;
    struct stat destinationStat {};
    // stat() follows symbolic links, so links to the source, hard ones included, count as the same
    // file. If the destination exists, this answer is final.
    if (::stat(QFile::encodeName(standardDestination).constData(), &destinationStat) == 0)
        return sourceStat.st_dev == destinationStat.st_dev && sourceStat.st_ino == destinationStat.st_ino;
    const auto realSource = realPath(standardSource);
    // A missing destination has no real path of its own, so its folder is resolved and the name
    // appended.
    const auto realFolder = realPath(VeskAtomicPersistence::parentDirectory(standardDestination));
    if (!realSource || !realFolder)
        return false;
    return *realSource == *realFolder + QLatin1Char('/') + QFileInfo(standardDestination).fileName();
}

VeskStatus VeskMasteringSRC::render(const QString& source, const QString& destination,
    const VeskSRCConfiguration& configuration, std::stop_token stop)
{
    return render(source, destination, configuration, std::nullopt, std::move(stop));
}

VeskStatus VeskMasteringSRC::render(const QString& source, const QString& destination,
    const VeskSRCConfiguration& configuration, const std::optional<VeskAudioSegment>& segment, std::stop_token stop)
{
    std::lock_guard serial(m_serial);
    VeskTaskContext::Scope task(stop);
    if (sourceEqualsDestination(source, destination))
        return makeMasteringSRCError(VeskMasteringSRCError::sourceEqualsDestination, destination);

    const QString target = VeskAtomicPersistence::standardizedPath(destination);
    const QString folder = VeskAtomicPersistence::parentDirectory(target);
    if (VeskStatus created = VeskAtomicPersistence::ensureDirectoryExists(folder); !created)
        return created;
    const QString extension = QFileInfo(target).suffix();
    // Staging in the target's own folder keeps both on one file system, which an atomic rename
    // needs. The new UUID keeps runs apart, and the target's extension is carried over: mix.caf
    // gives a hidden name ending in .caf.
    const QString staging = folder + QLatin1Char('/') + QLatin1String(kStagingPrefix) + makeUuidString()
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);

    // Wrapped in a lambda so that each early return still passes the removal below, whose own
    // result is ignored in favour of this outcome.
    const auto outcome = [&]() -> VeskStatus {
        if (VeskStatus converted = convert(source, staging, configuration, segment, stop); !converted)
            return converted;
        if (stop.stop_requested())
            return VeskError::cancelled();
        struct stat staged {};
        // lstat() doesn't follow links, so a symbolic link at the staging path fails the
        // regular-file test instead of being committed.
        if (::lstat(QFile::encodeName(staging).constData(), &staged) != 0)
            return VeskError::posix(errno, staging);
        if (!S_ISREG(staged.st_mode) || staged.st_size <= 0)
            return makeMasteringSRCError(VeskMasteringSRCError::emptyOutput, destination);
        return VeskAtomicPersistence::commitStagedOutput(staging, target);
    }();
    (void)VeskAtomicPersistence::removeItemIfPresent(staging);
    return outcome;
}

} // namespace vesk
