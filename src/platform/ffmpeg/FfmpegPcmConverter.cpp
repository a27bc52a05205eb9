/*
 * Converts a local audio file to a CAF file of interleaved float samples. convertToCaf() opens the
 * source and its decoder, writes into a staging file beside the destination, and commits that file
 * only after decoding, the length check and the writer's finish have succeeded. Within Conversion,
 * run() reads packets, drain() collects decoded frames, take() checks each frame's format and
 * convert() resamples and appends. The first frame fixes the output format and starts the file.
 */
#include "FfmpegPcmConverter.h"

#include "FfmpegError.h"
#include "FfmpegInput.h"
#include "FfmpegResamplerSetup.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskUuid.h"
#include "platform/media/VeskCafFloatWriter.h"

#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace vesk::ffmpeg {

namespace {

// A source whose decoded length falls short of its stated length by more than
// this (and by more than a frame's worth of rounding) is taken as truncated.
constexpr double kTruncationToleranceSeconds = 0.05;
// The larger limit applies: a 4 s source may fall 0.05 s short (0.5% would be 0.02 s), a 60 s
// source 0.3 s.
constexpr double kTruncationToleranceRatio = 0.005;

VeskError mediaError(const QString& path, const QString& message)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.path = path;
    error.message = message;
    return error;
}

// DSD decodes to PCM at a very high rate, so these sources go through dsdOutputRate(); others keep
// their rate.
bool isDsd(AVCodecID id)
{
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR
        || id == AV_CODEC_ID_DSD_MSBF_PLANAR || id == AV_CODEC_ID_DST;
}

// Decodes the opened input into `file`; the caller owns the staging file.
class Conversion {
public:
    // Input, writer and stop token are held by reference and must outlive this object.
    Conversion(FfmpegInput& input, VeskCafFloatWriter& file, const std::stop_token& stop, const QString& path)
        : m_input(input)
        , m_file(file)
        , m_stop(stop)
        , m_path(path)
        , m_dsd(isDsd(input.stream()->codecpar->codec_id))
    {
    }

    // Meant for a single run: it ends by draining the decoder and flushing the resampler, and the
    // frame counts are not reset.
    VeskResult<FfmpegPcmConverter::Output> run()
    {
        PacketPtr packet(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!packet || !m_frame)
            return mediaError(m_path, QStringLiteral("There is not enough memory to convert “%1”.").arg(name()));
        while (true) {
            if (m_stop.stop_requested())
                return VeskError::cancelled();
            const int status = av_read_frame(m_input.format(), packet.get());
            if (status == AVERROR_EOF)
                break;
            if (status < 0) {
                if (m_input.isAborted() || m_stop.stop_requested())
                    return VeskError::cancelled();
                return damaged(status);
            }
            if (packet->stream_index != m_input.streamIndex()) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(m_input.codec(), packet.get());
            // The decoder keeps its own reference to the data, so the packet can be released
            // before the result is checked.
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return damaged(sent);
            if (VeskStatus drained = drain(); !drained)
                return drained.error();
        }
        // A null packet marks the end of input and makes the decoder hand out the frames it still
        // holds, which frame threading can make several.
        avcodec_send_packet(m_input.codec(), nullptr);
        if (VeskStatus drained = drain(); !drained)
            return drained.error();
        // take() creates the resampler on the first frame, so a null one means that nothing was
        // decoded.
        if (!m_resampler)
            return mediaError(m_path, QStringLiteral("“%1” contains no audio that can be decoded.").arg(name()));
        // Writes the samples the resampler still holds back; without this the end would be
        // missing.
        if (VeskStatus flushed = convert(nullptr, 0); !flushed)
            return flushed.error();
        if (VeskStatus whole = checkLength(); !whole)
            return whole.error();
        return m_output;
    }

private:
    QString name() const { return m_input.displayName(); }

    VeskError damaged(int status) const
    {
        return mediaError(m_path, QStringLiteral("“%1” is damaged and could not be decoded (%2).")
            .arg(name(), errorText(status)));
    }

    // Collects frames until the decoder wants more input (EAGAIN) or is finished (EOF), which
    // leaves it ready for the next packet.
    VeskStatus drain()
    {
        while (true) {
            const int status = avcodec_receive_frame(m_input.codec(), m_frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return {};
            if (status < 0)
                return damaged(status);
            VeskStatus taken = take(*m_frame);
            // Released before the result is looked at, so the error path gives the buffers back
            // too.
            av_frame_unref(m_frame.get());
            if (!taken)
                return taken;
        }
    }

    // The first usable frame sets the rate, channel count and sample format; a later frame that
    // differs ends the conversion, because the resampler and the started file can't change.
    VeskStatus take(const AVFrame& frame)
    {
        const int rate = frame.sample_rate > 0 ? frame.sample_rate : m_input.codec()->sample_rate;
        // A layout with a custom channel map owns heap memory, so every way out of this method has
        // to uninit the copy.
        AVChannelLayout layout{};
        if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame.ch_layout.nb_channels > 0)
            av_channel_layout_copy(&layout, &frame.ch_layout);
        else
            av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
        if (!m_resampler) {
            if (rate <= 0 || layout.nb_channels <= 0) {
                av_channel_layout_uninit(&layout);
                return mediaError(m_path, QStringLiteral("“%1” contains no audio that can be decoded.").arg(name()));
            }
            m_inputRate = rate;
            m_inputFormat = AVSampleFormat(frame.format);
            m_output.sampleRate = m_dsd ? FfmpegPcmConverter::dsdOutputRate(rate) : rate;
            m_output.channels = layout.nb_channels;
            m_resampler = openResampler(layout, m_output.sampleRate, layout, m_inputFormat, rate).context;
            if (!m_resampler) {
                av_channel_layout_uninit(&layout);
                return mediaError(m_path, QStringLiteral("The audio of “%1” could not be converted.").arg(name()));
            }
            // Only a native layout holds a channel mask in this union; for other orders the field
            // means something else, so 0 is passed.
            const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
            if (VeskStatus started = m_file.start(m_output.sampleRate, m_output.channels, mask); !started) {
                av_channel_layout_uninit(&layout);
                return started;
            }
        } else if (rate != m_inputRate || layout.nb_channels != m_output.channels || frame.format != m_inputFormat) {
            av_channel_layout_uninit(&layout);
            return mediaError(m_path, QStringLiteral("The audio of “%1” changes its format midway and could not be converted.")
                .arg(name()));
        }
        av_channel_layout_uninit(&layout);
        // Counted at the input rate, before resampling, because checkLength() divides by
        // m_inputRate.
        m_inputFrames += frame.nb_samples;
        return convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    }

    // Null input flushes the resampler. The output buffer is kept between calls and resized to fit
    // each one.
    VeskStatus convert(const uint8_t** input, int frames)
    {
        while (true) {
            // The estimate is an upper bound that includes samples already buffered; the floor of
            // 4096 also covers a zero or negative result.
            const int room = std::max(swr_get_out_samples(m_resampler.get(), frames), 4096);
            m_samples.resize(size_t(room) * size_t(m_output.channels));
            auto* out = reinterpret_cast<uint8_t*>(m_samples.data());
            const int made = swr_convert(m_resampler.get(), &out, room, input, frames);
            if (made < 0)
                return mediaError(m_path, QStringLiteral("The audio of “%1” could not be converted (%2).")
                    .arg(name(), errorText(made)));
            if (made > 0) {
                m_output.frames += made;
                if (VeskStatus written = m_file.appendInterleaved(m_samples.data(), size_t(made));
                    !written)
                    return written;
            }
            // A flush repeats until the tail is out; input goes in once.
            if (input || made == 0)
                return {};
        }
    }

    // A file cut short still decodes up to its cut; its stated length shows it.
    VeskStatus checkLength() const
    {
        const AVStream* stream = m_input.stream();
        double stated = -1;
        if (stream->duration > 0 && stream->time_base.den > 0)
            stated = double(stream->duration) * av_q2d(stream->time_base);
        if (stated <= 0)
            return {};
        // The rate can't be 0, as run() gets here only after a frame was accepted. With 200 s
        // stated the limit is 1 s, so 198.5 s decoded is refused.
        const double decoded = double(m_inputFrames) / m_inputRate;
        if (stated - decoded > std::max(kTruncationToleranceSeconds, stated * kTruncationToleranceRatio))
            return mediaError(m_path, QStringLiteral("“%1” ends before its stated length; it is incomplete or damaged.")
                .arg(name()));
        return {};
    }

    FfmpegInput& m_input;
    VeskCafFloatWriter& m_file;
    const std::stop_token& m_stop;
    QString m_path;
    bool m_dsd;
    FramePtr m_frame;
    ResamplerPtr m_resampler;
    int m_inputRate = 0;
    AVSampleFormat m_inputFormat = AV_SAMPLE_FMT_NONE;
    int64_t m_inputFrames = 0;
    std::vector<float> m_samples;
    FfmpegPcmConverter::Output m_output;
};

} // namespace

int FfmpegPcmConverter::dsdOutputRate(int decodedRate)
{
    // Halving keeps the ratio to the decoded rate a power of two. With a maximum of 96000, 352800
    // would become 176400, then 88200; an odd rate ends the loop even above the maximum.
    int rate = decodedRate;
    while (rate > kMaximumDsdOutputRate && rate % 2 == 0)
        rate /= 2;
    return rate;
}

VeskResult<FfmpegPcmConverter::Output> FfmpegPcmConverter::convertToCaf(const QString& source,
    const QString& destination, std::stop_token stop)
{
    // Declared before the callback and the input, which both refer to it, so it is destroyed after
    // them.
    std::atomic<bool> aborted{false};
    std::stop_callback onStop(stop, [&aborted] { aborted.store(true, std::memory_order_relaxed); });

    auto input = FfmpegInput::open(QUrl::fromLocalFile(source), &aborted, nullptr, FfmpegInput::EditList::Apply,
        FfmpegInput::Purpose::Conversion);
    if (!input)
        return input.error();
    if (input->stream()->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return mediaError(source, QStringLiteral("“%1” contains no audio that can be played.").arg(input->displayName()));
    // With false, the decoder itself trims encoder delay and padding.
    if (VeskStatus opened = input->openDecoder(false); !opened)
        return opened.error();
    if (stop.stop_requested())
        return VeskError::cancelled();

    const QString target = VeskAtomicPersistence::standardizedPath(destination);
    // The staging file shares the target's folder, and its UUID keeps simultaneous conversions
    // apart.
    const QString staging = QFileInfo(target).path() + QLatin1Char('/') + QLatin1String(kStagingPrefix)
        + makeUuidString() + QStringLiteral(".caf");
    auto handle = VeskAtomicPersistence::makeFileHandle(staging);
    if (!handle)
        return handle.error();
    VeskCafFloatWriter file(std::move(*handle));
    // Failures from here on go through this, which tries to remove the staging file; the removal's
    // own result is dropped so that the first error is the one reported.
    const auto fail = [&](const VeskError& error) -> VeskResult<Output> {
        file.abandon();
        (void)VeskAtomicPersistence::removeItemIfPresent(staging);
        return error;
    };

    auto output = Conversion(*input, file, stop, source).run();
    if (!output)
        return fail(output.error());
    if (VeskStatus finished = file.finish(); !finished)
        return fail(finished.error());
    // The last look at the stop request: once the commit begins, a stop no longer prevents the
    // target from being replaced.
    if (stop.stop_requested())
        return fail(VeskError::cancelled());

    VeskCommitOptions options;
    options.allowReplace = true;
    options.unbounded = true;
    VeskStatus committed;
    {
        // Held for the commit alone, so a long decode doesn't keep other users of this lock
        // waiting.
        std::lock_guard lock(VeskAtomicPersistence::writeLock());
        committed = VeskAtomicPersistence::commitStagedFile(staging, target, options);
    }
    if (!committed)
        return fail(committed.error());
    return output;
}

} // namespace vesk::ffmpeg
