/*
 * Opens a local audio file and serves it in chunks of float samples, one buffer per channel.
 * open() picks one of two readers by trying the DSD parser first, and the reader's constructor
 * sets the channel count, rate and length. read() applies the segment limit and leaves decoding to
 * the reader's readFrames(), while limitTo() uses skipTo() to reach the segment's start. reserve()
 * has to come before the first read, because both readers clamp a request to the capacity, which
 * starts at zero.
 */
#include "VeskDecodedAudioReader.h"

#include "dsd/VeskDSDDecimator.h"
#include "dsd/VeskDSDFileInfo.h"
#include "dsd/VeskDSDParserError.h"
#include "dsd/VeskDSDReader.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegFrameCounter.h"

#include "core/VeskTaskContext.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vesk {

namespace {

// A target only: the rate reported is the file's rate divided by the chosen factor, so 2,822,400
// Hz with factor 16 gives 176,400 Hz.
constexpr double kDSDOutputRate = 176'400;

// The DSD file through the playback decimator, decoded as far as each read
// needs.
class DSDAudioReader final : public VeskDecodedAudioReader {
public:
    DSDAudioReader(VeskDSDReader reader, const VeskDSDFileInfo& info, int factor)
        : m_reader(std::move(reader))
        , m_pending(std::size_t(info.channels))
    {
        m_channels = int(info.channels);
        m_sampleRate = double(info.sampleRate) / factor;
        // Rounds up so that a last partial group still counts as a frame: 100 samples with factor
        // 16 give (100 + 15) / 16 = 7.
        m_lengthFrames = std::int64_t((info.sampleCount + std::uint64_t(factor) - 1) / std::uint64_t(factor));
        // The callback captures `this`, so the reader must stay at one address; open() keeps it on
        // the heap behind a unique_ptr.
        m_decimator = VeskDSDDecimator::make(VeskDSDConversionQuality::playback, info, factor,
            [this](const float* const* channels, int frames) {
                for (int c = 0; c < m_channels; ++c) {
                    std::vector<float>& pending = m_pending[std::size_t(c)];
                    pending.insert(pending.end(), channels[c], channels[c] + frames);
                }
                return VeskStatus{};
            });
    }

    VeskResult<int> readFrames(int frames) override
    {
        // The copy below has no bounds check of its own, so the request must fit the channel
        // buffers.
        frames = std::min(frames, capacity());
        if (VeskStatus filled = fill(std::size_t(frames)); !filled)
            return filled.error();
        // Less than `frames` only once the audio has ended, since fill() otherwise goes on
        // decoding.
        const int taken = int(std::min(pendingFrames(), std::size_t(frames)));
        for (int c = 0; c < m_channels; ++c) {
            std::vector<float>& pending = m_pending[std::size_t(c)];
            std::memcpy(channelBuffer(c), pending.data() + m_consumed, sizeof(float) * std::size_t(taken));
        }
        consume(std::size_t(taken));
        return taken;
    }

    // DSD has no index to seek by: the audio before `frame` is decoded and
    // dropped, a bounded run at a time.
    VeskStatus skipTo(std::int64_t frame) override
    {
        // Skipping to frame 150,000 takes steps of 65,536, 65,536 and 18,928, so the queues stay
        // short however far the start lies.
        for (std::int64_t left = frame; left > 0;) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled;
            const std::size_t step = std::size_t(std::min<std::int64_t>(left, kSkipFrames));
            if (VeskStatus filled = fill(step); !filled)
                return filled;
            const std::size_t dropped = std::min(pendingFrames(), step);
            // Nothing pending after a successful fill() means the audio has ended; without this
            // exit the loop would never finish.
            if (dropped == 0)
                break;
            consume(dropped);
            left -= std::int64_t(dropped);
        }
        return {};
    }

private:
    static constexpr std::int64_t kSkipFrames = 1 << 16;

    // The callback appends the same number of frames to every channel, so the first queue's size
    // stands for all and one m_consumed serves them together.
    std::size_t pendingFrames() const { return m_pending.front().size() - m_consumed; }

    // Decodes until `frames` frames are pending or the audio has ended.
    VeskStatus fill(std::size_t frames)
    {
        // One readNext() may yield more frames than needed; the surplus waits in m_pending for the
        // next call.
        while (!m_ended && pendingFrames() < frames) {
            auto more = m_reader.readNext([this](const VeskDSDByteFrames& run) { return m_decimator->consume(run); });
            if (!more)
                return more.error();
            if (!*more) {
                // finish() runs before m_ended is set, and m_ended then keeps the loop from
                // calling it a second time.
                if (VeskStatus finished = m_decimator->finish(); !finished)
                    return finished;
                m_ended = true;
            }
        }
        return {};
    }

    void consume(std::size_t frames)
    {
        // `frames` must not exceed pendingFrames(). Erasing moves the rest of each queue down, so
        // it waits until 65,536 frames are used up: with reads of 16,384 frames, that is every
        // fourth read.
        m_consumed += frames;
        if (m_consumed >= (std::size_t(1) << 16)) {
            for (std::vector<float>& pending : m_pending)
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(m_consumed));
            m_consumed = 0;
        }
    }

    VeskDSDReader m_reader;
    std::unique_ptr<VeskDSDDecimator> m_decimator;
    std::vector<std::vector<float>> m_pending;
    // Frames at the front of each queue that were already handed out or skipped but not yet
    // erased.
    std::size_t m_consumed = 0;
    bool m_ended = false;
};

// Any other file through the media layer's decoder at its own rate.
class MediaAudioReader final : public VeskDecodedAudioReader {
public:
    explicit MediaAudioReader(std::unique_ptr<ffmpeg::FfmpegAudioDecoder> decoder, std::int64_t lengthFrames)
        : m_decoder(std::move(decoder))
    {
        m_channels = m_decoder->outputChannels();
        m_sampleRate = m_decoder->outputSampleRate();
        m_lengthFrames = lengthFrames;
    }

    VeskResult<int> readFrames(int frames) override
    {
        frames = std::min(frames, capacity());
        m_interleaved.resize(std::size_t(frames) * std::size_t(m_channels));
        int got = 0;
        // The decoder may return fewer frames than asked for before the end, so only a read of 0
        // counts as the end.
        while (got < frames) {
            auto read = m_decoder->read(m_interleaved.data() + std::size_t(got) * std::size_t(m_channels), frames - got);
            if (!read)
                return read.error();
            if (*read == 0)
                break;
            got += *read;
        }
        for (int c = 0; c < m_channels; ++c) {
            float* out = channelBuffer(c);
            // Samples of one channel lie m_channels apart: in stereo, frame 3 of channel 1 is at
            // index 1 + 3 * 2 = 7.
            const float* in = m_interleaved.data() + c;
            for (int i = 0; i < got; ++i)
                out[i] = in[std::size_t(i) * std::size_t(m_channels)];
        }
        return got;
    }

    // The decoder's exact seek, the one the player starts a segment with.
    VeskStatus skipTo(std::int64_t frame) override { return m_decoder->seek(frame, true); }

private:
    std::unique_ptr<ffmpeg::FfmpegAudioDecoder> m_decoder;
    std::vector<float> m_interleaved;
};

QString resolvedPath(const QString& path)
{
    // Given a null buffer, realpath() allocates the result, which must be freed here. On failure
    // the path goes on unchanged, so that opening it reports the error.
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return path;
    QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

} // namespace

VeskStatus VeskDecodedAudioReader::limitTo(const VeskAudioSegment& given)
{
    const VeskAudioSegment segment = VeskAudioSegment::make(given.startSeconds, given.endSeconds);
    const std::int64_t length = std::max<std::int64_t>(m_lengthFrames, 0);
    const std::int64_t first = std::min(segment.startFrame(m_sampleRate), length);
    // Clamping to first...length keeps end - first from going negative. With 1,000 frames, a
    // segment of 900 to 1,500 leaves 100 frames, and one starting at 1,200 leaves none.
    const std::int64_t end = std::clamp(segment.endFrame(m_sampleRate).value_or(length), first, length);
    // An empty segment needs no skip, which for DSD would decode everything before the start for
    // nothing.
    if (first > 0 && first < end) {
        if (VeskStatus moved = skipTo(first); !moved)
            return moved;
    }
    // Set only after the skip succeeded, so a failed one leaves the length and limit as they were.
    m_lengthFrames = end - first;
    m_remaining = m_lengthFrames;
    return {};
}

VeskResult<int> VeskDecodedAudioReader::read(int frames)
{
    if (m_remaining)
        frames = int(std::min<std::int64_t>(frames, *m_remaining));
    // A used-up segment ends here without asking the decoder, which may still have audio after it.
    if (frames <= 0)
        return 0;
    VeskResult<int> got = readFrames(frames);
    // Counts the frames delivered, not those requested, as the audio may end first.
    if (got && m_remaining)
        *m_remaining -= *got;
    return got;
}

void VeskDecodedAudioReader::reserve(int frames)
{
    m_capacity = std::size_t(std::max(frames, 1));
    // The capacity is also the distance between channels in m_planar. Reallocation can invalidate
    // pointers taken from channel() earlier.
    m_planar.assign(m_capacity * std::size_t(std::max(m_channels, 1)), 0.0f);
}

VeskResult<std::unique_ptr<VeskDecodedAudioReader>> VeskDecodedAudioReader::open(const QString& path)
{
    const QString file = resolvedPath(path);
    auto info = VeskDSDFileInfo::parse(file);
    if (info) {
        const std::optional<VeskDSDSampleBudget> budget = VeskDSDSampleBudget::forSampleCount(info->sampleCount);
        if (!budget)
            return VeskDSDParserError::malformed(QStringLiteral("DSD sample budget"));
        auto reader = VeskDSDReader::open(file, *info, *budget);
        if (!reader)
            return reader.error();
        const int factor = VeskDSDDecimator::factorFor(info->sampleRate, kDSDOutputRate);
        return std::unique_ptr<VeskDecodedAudioReader>(new DSDAudioReader(std::move(*reader), *info, factor));
    }
    // An unsupported file goes on to the media decoder. Cancellation and malformed DSD are final,
    // and other errors fall through as well.
    if (!VeskDSDParserError::is(info.error(), VeskDSDParserError::Kind::unsupported)) {
        if (info.error().isCancelled() || VeskDSDParserError::is(info.error(), VeskDSDParserError::Kind::malformed))
            return info.error();
        // Not openable as a plain file: the decoder gives its own sentence.
    }
    const QUrl url = QUrl::fromLocalFile(file);
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(url);
    if (!decoder)
        return decoder.error();
    std::int64_t length = (*decoder)->source().lengthFrames;
    // limitTo() clamps to this length, so an unknown or estimated one is replaced by a count of
    // the file's packets.
    if (length < 0 || (*decoder)->source().lengthIsEstimate) {
        auto counted = ffmpeg::countDemuxedFrames(url);
        if (!counted)
            return counted.error();
        length = *counted;
    }
    return std::unique_ptr<VeskDecodedAudioReader>(new MediaAudioReader(std::move(*decoder), length));
}

} // namespace vesk
