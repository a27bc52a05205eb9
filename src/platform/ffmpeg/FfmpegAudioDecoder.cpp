#include "FfmpegAudioDecoder.h"

#include "FfmpegError.h"
#include "FfmpegGaplessInfo.h"
#include "FfmpegHandles.h"
#include "FfmpegInput.h"
#include "FfmpegLameTag.h"
#include "FfmpegMetadata.h"
#include "FfmpegMp4MediaEnd.h"
#include "FfmpegResamplerSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vesk::ffmpeg {

namespace {

// Decoding starts this far before a seek target, so codecs that need
// preceding packets (MP3's bit reservoir, AAC's overlap) are primed.
constexpr double kSeekPrerollSeconds = 0.2;
// How much further back than the preroll point the container is asked to
// land, in turn, while a landing cannot be placed to the frame; after the
// last, decoding starts from the start.
constexpr double kFurtherBackSeconds[] = {0, 1, 4, 16, 64};
// Damaged packets in a row before the stream counts as unreadable.
constexpr int kMaxConsecutiveDecodeErrors = 64;
// An MP4 edit that ends at most this much before its media does is the
// media's end rounded to the movie time scale (one tick at the customary
// 600 per second), not a cut.
constexpr double kMaxEditRoundingSeconds = 1.0 / 600;
// A claimed length above this is not believed (a damaged or hostile header).
constexpr double kMaxPlausibleSeconds = 30.0 * 24 * 3600;

VeskError mediaError(const QString& message)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.message = message;
    return error;
}

} // namespace

struct FfmpegAudioDecoder::Impl {
    std::atomic<bool> abort{false};
    FfmpegInput input;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    ResamplerPtr resampler;
    SourceFormat source;

    int outRate = 0;
    int outChannels = 0;
    AVChannelLayout outLayout{};
    int resamplerInFormat = -1;
    int resamplerInRate = 0;
    AVChannelLayout resamplerInLayout{};

    int64_t manualDelay = 0;            // leading samples to drop ("iTunSMPB")
    int64_t lengthLimit = INT64_MAX;    // true length when stated by "iTunSMPB"
    int64_t endFrame = -1;
    int64_t resumeAt = -1;              // an end moved later: read on from this frame
    int64_t ptsOrigin = AV_NOPTS_VALUE; // pts, in samples, of source frame 0
    int64_t firstPacketTime = AV_NOPTS_VALUE; // dts of the stream's first packet

    int64_t nextIndex = 0;              // source frame of the next decoded sample
    bool indexKnown = true;             // false right after a container seek
    bool fellBackToStart = false;
    bool landingExactly = false;        // an exact seek, until its first kept frame
    bool containerSeeksByTime = true;   // false: seeks decode from the start
    // Ogg: times within the first page read after a container seek are
    // FFmpeg's guesses; frames are placed from the next page on.
    bool placesFromNextPage = false;
    int64_t sentPacketPosition = -1;    // file position of the packet last sent
    int64_t framePacketPosition = -1;   // ... of the packet the held frame came from
    std::optional<int64_t> landedPage;  // the page a container seek landed on
    bool timeDisagreed = false;         // the last frame's time disagreed with the count
    bool landingMisplaced = false;      // the landing could not be placed: try further back
    int64_t emitFrom = 0;               // samples before this are discarded

    bool haveFrame = false;             // `frame` holds kept samples not yet converted
    int keepStart = 0;
    int keepEnd = 0;

    std::vector<float> pending;         // converted output not yet read
    size_t pendingStart = 0;
    size_t pendingEnd = 0;
    double outputClock = 0;             // source frame of the next output frame

    bool demuxerEof = false;
    bool finished = false;
    int consecutiveErrors = 0;
    std::optional<VeskError> deferredError;
    // The newest stream title not yet taken, and the last one seen.
    std::optional<QByteArray> newStreamTitle;
    QByteArray lastStreamTitle;

    explicit Impl(FfmpegInput&& opened) : input(std::move(opened)) {}
    ~Impl()
    {
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&resamplerInLayout);
    }

    AVCodecContext* codec() const { return input.codec(); }

    // An http stream that carries titles (the "icy" option, on by default,
    // asks for them) flags the container's metadata as updated after a read
    // that met a new one.
    // `opening`: the title met while the stream was opened is in the
    // metadata already, whatever the flag says.
    void noteStreamTitle(bool opening = false)
    {
        AVFormatContext* format = input.format();
        if (!opening && !(format->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED))
            return;
        format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
        const AVDictionaryEntry* entry = av_dict_get(format->metadata, "StreamTitle", nullptr, 0);
        if (!entry || !entry->value)
            return;
        const QByteArray title(entry->value);
        if (title == lastStreamTitle)
            return;
        lastStreamTitle = title;
        newStreamTitle = title;
    }
    int64_t limit() const { return std::min(endFrame >= 0 ? endFrame : INT64_MAX, lengthLimit); }

    int64_t ptsToSamples(int64_t pts) const
    {
        return av_rescale_q(pts, input.stream()->time_base, AVRational{1, source.sampleRate});
    }

    void setOutputLayout(int channels)
    {
        av_channel_layout_uninit(&outLayout);
        const AVChannelLayout& sourceLayout = codec()->ch_layout;
        if (channels == sourceLayout.nb_channels && sourceLayout.order == AV_CHANNEL_ORDER_NATIVE)
            av_channel_layout_copy(&outLayout, &sourceLayout);
        else
            av_channel_layout_default(&outLayout, channels);
    }

    VeskStatus ensureResampler()
    {
        if (resampler && resamplerInFormat == frame->format && resamplerInRate == frame->sample_rate
            && av_channel_layout_compare(&resamplerInLayout, &frame->ch_layout) == 0)
            return {};
        resampler.reset();
        av_channel_layout_uninit(&resamplerInLayout);
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&resamplerInLayout, std::max(1, frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&resamplerInLayout, &frame->ch_layout);
        OpenedResampler opened = openResampler(outLayout, outRate, resamplerInLayout,
            AVSampleFormat(frame->format), frame->sample_rate);
        if (opened.status < 0) {
            return mediaError(QStringLiteral("The audio of “%1” could not be converted for output (%2).")
                .arg(input.displayName(), errorText(opened.status)));
        }
        resampler = std::move(opened.context);
        av_channel_layout_uninit(&resamplerInLayout);
        av_channel_layout_copy(&resamplerInLayout, &frame->ch_layout);
        resamplerInFormat = frame->format;
        resamplerInRate = frame->sample_rate;
        return {};
    }

    VeskError readError(int status) const
    {
        if (input.isAborted())
            return VeskError::cancelled();
        if (source.isNetwork)
            return mediaError(QStringLiteral("The stream “%1” stopped (%2).").arg(input.displayName(), errorText(status)));
        return mediaError(QStringLiteral("“%1” could not be read (%2).").arg(input.displayName(), errorText(status)));
    }

    // The next decoded frame into `frame`: true, or false at the end.
    VeskResult<bool> receiveFrame()
    {
        for (;;) {
            av_frame_unref(frame.get());
            int status = avcodec_receive_frame(codec(), frame.get());
            if (status == 0) {
                consecutiveErrors = 0;
                // Audio decoders give a packet's frame before taking the next.
                framePacketPosition = sentPacketPosition;
                return true;
            }
            if (status == AVERROR_EOF)
                return false;
            if (status != AVERROR(EAGAIN)) {
                if (++consecutiveErrors > kMaxConsecutiveDecodeErrors)
                    return damagedError();
                continue;
            }
            if (demuxerEof)
                return false;
            status = av_read_frame(input.format(), packet.get());
            noteStreamTitle();
            if (status >= 0)
                sentPacketPosition = packet->pos;
            if (status < 0) {
                if (input.isAborted())
                    return VeskError::cancelled();
                if (status != AVERROR_EOF && source.isNetwork && !avio_feof(input.format()->pb))
                    return readError(status);
                // A local file that ends early or has a damaged tail ends there.
                demuxerEof = true;
                avcodec_send_packet(codec(), nullptr);
                continue;
            }
            if (packet->stream_index != input.streamIndex()) {
                av_packet_unref(packet.get());
                continue;
            }
            noteFirstPacket();
            status = avcodec_send_packet(codec(), packet.get());
            av_packet_unref(packet.get());
            if (status < 0 && status != AVERROR(EAGAIN) && ++consecutiveErrors > kMaxConsecutiveDecodeErrors)
                return damagedError();
        }
    }

    // A landing that cannot be placed: a landing from further back may be.
    VeskError misplacedLanding()
    {
        landingMisplaced = true;
        return cannotLandExactlyError();
    }

    VeskError cannotLandExactlyError() const
    {
        return mediaError(QStringLiteral("“%1” cannot be moved exactly to that position.").arg(input.displayName()));
    }

    VeskError damagedError() const
    {
        return mediaError(QStringLiteral("The audio of “%1” is damaged and cannot be decoded.").arg(input.displayName()));
    }

    void noteFirstPacket()
    {
        if (firstPacketTime == AV_NOPTS_VALUE)
            firstPacketTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    }

    VeskStatus seekContainerToStart()
    {
        // The first packet, not the stream's start time: where an edit list
        // trims the encoder delay, the start time lies after the packets
        // that prime the decoder.
        AVStream* stream = input.stream();
        const int64_t start = firstPacketTime != AV_NOPTS_VALUE ? firstPacketTime
            : stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        int status = avformat_seek_file(input.format(), input.streamIndex(), INT64_MIN, start, start, 0);
        if (status < 0)
            status = av_seek_frame(input.format(), input.streamIndex(), start, AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            return mediaError(QStringLiteral("“%1” cannot be moved to another position.").arg(input.displayName()));
        avcodec_flush_buffers(codec());
        demuxerEof = false;
        nextIndex = -manualDelay;
        // FFmpeg trims an edit list's or a LAME header's delay only on the
        // first read of the file, not after a seek back to its start: once
        // timestamps are known, frames are counted from them instead.
        indexKnown = ptsOrigin == AV_NOPTS_VALUE;
        fellBackToStart = true;
        return {};
    }

    // Asks the container to land before source frame `frame` (its first
    // frame is placed by its time); false when it cannot.
    bool seekContainerBefore(int64_t frame)
    {
        const int64_t target = av_rescale_q(frame + ptsOrigin, AVRational{1, source.sampleRate}, input.stream()->time_base);
        if (avformat_seek_file(input.format(), input.streamIndex(), INT64_MIN, target, target, 0) < 0)
            return false;
        avcodec_flush_buffers(codec());
        demuxerEof = false;
        indexKnown = false;
        landedPage.reset();
        return true;
    }

    enum class Step { Frame, End };

    // Decodes until a frame with samples to keep (between emitFrom and the
    // limit) is held, or the end.
    VeskResult<Step> nextKeptFrame()
    {
        for (;;) {
            if (indexKnown && nextIndex >= limit())
                return Step::End;
            VeskResult<bool> received = receiveFrame();
            if (!received.ok())
                return received.error();
            if (!*received) {
                // Nothing after a container seek could be placed.
                if (!indexKnown && !fellBackToStart)
                    return misplacedLanding();
                return Step::End;
            }
            const int count = frame->nb_samples;
            if (count <= 0)
                continue;
            const int64_t pts = frame->best_effort_timestamp;
            if (!indexKnown) {
                if (placesFromNextPage && !fellBackToStart) {
                    // FFmpeg works out the times of the first page it reads
                    // backwards from the page's end, with packet lengths that
                    // may be wrong, and on the last page from where it was
                    // asked to land. The next page's first packet has the
                    // time the page before ended at, which is exact.
                    if (!landedPage)
                        landedPage = framePacketPosition;
                    if (framePacketPosition == *landedPage)
                        continue;
                }
                const int64_t index = pts != AV_NOPTS_VALUE ? ptsToSamples(pts) - ptsOrigin : INT64_MAX;
                // The container could not land before the target.
                if (index > emitFrom && !fellBackToStart)
                    return misplacedLanding();
                if (index == INT64_MAX && landingExactly)
                    return misplacedLanding(); // where this frame lies is only a guess
                nextIndex = index == INT64_MAX ? emitFrom : index;
                indexKnown = true;
                timeDisagreed = false;
            }
            // Frames are counted from where the container landed; a damaged
            // packet skipped on the way to the target leaves the count
            // behind the frames' own times, and the landing would be wrong.
            // One frame's time alone may be wrong (FFmpeg's Vorbis packet
            // lengths): only two in a row that disagree mean skipped audio.
            if (landingExactly && pts != AV_NOPTS_VALUE && ptsOrigin != AV_NOPTS_VALUE) {
                const bool disagrees = std::llabs(ptsToSamples(pts) - ptsOrigin - nextIndex) > count / 2;
                if (disagrees && timeDisagreed)
                    return misplacedLanding();
                timeDisagreed = disagrees;
            }
            const int64_t first = nextIndex;
            nextIndex += count;
            if (ptsOrigin == AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && !fellBackToStart)
                ptsOrigin = ptsToSamples(pts) - first;
            const int64_t keepFrom = std::max(first, emitFrom);
            const int64_t keepTo = std::min(first + count, limit());
            if (keepTo <= keepFrom) {
                if (first >= limit())
                    return Step::End;
                continue;
            }
            keepStart = int(keepFrom - first);
            keepEnd = int(keepTo - first);
            haveFrame = true;
            return Step::Frame;
        }
    }

    float* reservePending(int frames)
    {
        if (pendingStart == pendingEnd)
            pendingStart = pendingEnd = 0;
        const size_t needed = pendingEnd + size_t(frames) * outChannels;
        if (pending.size() < needed)
            pending.resize(needed);
        return pending.data() + pendingEnd;
    }

    // Converts the held frame: straight into `out` when nothing converted
    // waits before it and all of it fits in `room` frames (returns the frames
    // written there), else into the pending output (returns 0).
    VeskResult<int> convertHeldFrame(float* out = nullptr, int room = 0)
    {
        haveFrame = false;
        VeskStatus ready = ensureResampler();
        if (!ready.ok())
            return ready.error();
        const int count = keepEnd - keepStart;
        const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int channels = frame->ch_layout.nb_channels;
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        const int planes = planar ? channels : 1;
        if (planes > AV_NUM_DATA_POINTERS)
            return damagedError();
        for (int p = 0; p < planes; ++p)
            in[p] = frame->extended_data[p] + size_t(keepStart) * bytesPerSample * (planar ? 1 : channels);
        const int needed = swr_get_out_samples(resampler.get(), count);
        if (needed < 0)
            return damagedError();
        const bool direct = out && pendingStart == pendingEnd && needed <= room;
        auto* target = reinterpret_cast<uint8_t*>(direct ? out : reservePending(needed));
        const int produced = swr_convert(resampler.get(), &target, needed, in, count);
        if (produced < 0)
            return damagedError();
        if (direct)
            return produced;
        pendingEnd += size_t(produced) * outChannels;
        return 0;
    }

    void finishOutput()
    {
        finished = true;
        if (!resampler || resamplerInRate == outRate)
            return;
        const int room = swr_get_out_samples(resampler.get(), 0);
        if (room <= 0)
            return;
        auto* out = reinterpret_cast<uint8_t*>(reservePending(room));
        const int produced = swr_convert(resampler.get(), &out, room, nullptr, 0);
        if (produced > 0)
            pendingEnd += size_t(produced) * outChannels;
    }

    void resetOutput()
    {
        haveFrame = false;
        pendingStart = pendingEnd = 0;
        finished = false;
        resampler.reset();
        resamplerInFormat = -1;
    }

    // MP4 states encoder delay and padding in its edit list, which FFmpeg
    // applies, or only in an "iTunSMPB" comment, which it ignores. The first
    // packet tells which: FFmpeg marks samples to skip on it when it trims.
    // The packet then goes to the decoder as the first one.
    void applyMp4GaplessComment()
    {
        const std::optional<GaplessInfo> gapless = parseITunSmpb(input.metadataValue("iTunSMPB"));
        if (!gapless)
            return;
        int status = 0;
        while ((status = av_read_frame(input.format(), packet.get())) >= 0
            && packet->stream_index != input.streamIndex())
            av_packet_unref(packet.get());
        if (status < 0)
            return; // the decoder meets the same end or error when it reads
        noteFirstPacket();
        size_t size = 0;
        const uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
        const int64_t trimmedByFfmpeg = skip && size >= 4 ? int64_t(AV_RL32(skip)) : 0;
        if (trimmedByFfmpeg == 0) {
            manualDelay = gapless->delayFrames;
            lengthLimit = gapless->validFrames;
            source.lengthFrames = gapless->validFrames;
        } else if (trimmedByFfmpeg == gapless->delayFrames) {
            // Same start: the comment's sample count is exact where the edit
            // list's duration may be rounded to its time scale.
            lengthLimit = gapless->validFrames;
            source.lengthFrames = gapless->validFrames;
        }
        avcodec_send_packet(codec(), packet.get());
        av_packet_unref(packet.get());
    }

    // Positions the output clock at the first kept frame, or at the end. An
    // exact seek that cannot start at `target` itself fails, and reading
    // after it finds the end rather than audio from elsewhere.
    VeskStatus prime(int64_t target, bool exact)
    {
        landingExactly = exact;
        landingMisplaced = false;
        timeDisagreed = false;
        VeskResult<Step> step = nextKeptFrame();
        const int64_t landed = step.ok() && *step == Step::Frame ? nextIndex - frame->nb_samples + keepStart : target;
        if (step.ok() && *step == Step::Frame && exact && landed != target)
            step = misplacedLanding();
        if (step.ok() && *step == Step::Frame && timeDisagreed) {
            // The landing frame's time disagrees with the count: the next
            // frame's tells whether audio was skipped just before it.
            VeskResult<int> converted = convertHeldFrame();
            step = converted.ok() ? nextKeptFrame() : VeskResult<Step>(converted.error());
            if (step.ok() && *step == Step::End)
                finishOutput();
            if (step.ok())
                step = Step::Frame;
        }
        landingExactly = false;
        if (!step.ok()) {
            haveFrame = false;
            pendingStart = pendingEnd = 0;
            finished = true;
            return step.error();
        }
        if (*step == Step::End)
            finishOutput();
        outputClock = double(landed);
        return {};
    }
};

FfmpegAudioDecoder::FfmpegAudioDecoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
FfmpegAudioDecoder::~FfmpegAudioDecoder() = default;

VeskResult<std::unique_ptr<FfmpegAudioDecoder>> FfmpegAudioDecoder::open(const QUrl& url,
    const std::atomic<bool>* abortFlag)
{
    VeskResult<FfmpegInput> opened = FfmpegInput::open(url, abortFlag, nullptr);
    if (!opened.ok())
        return opened.error();
    auto impl = std::make_unique<Impl>(std::move(opened.value()));
    impl->input.setSecondAbortFlag(&impl->abort);

    const QString demuxer = QString::fromLatin1(impl->input.format()->iformat->name);
    std::optional<GaplessInfo> gapless;
    if (demuxer == QLatin1String("mp3") || demuxer == QLatin1String("aac"))
        gapless = parseITunSmpb(impl->input.metadataValue("iTunSMPB"));
    VeskStatus decoderOpened = impl->input.openDecoder(gapless.has_value());
    if (!decoderOpened.ok())
        return decoderOpened.error();

    AVCodecContext* codec = impl->codec();
    AVStream* stream = impl->input.stream();
    SourceFormat& source = impl->source;
    source.codecName = QString::fromLatin1(avcodec_get_name(codec->codec_id));
    source.sampleRate = codec->sample_rate;
    source.channels = codec->ch_layout.nb_channels;
    source.bitsPerSample = codec->bits_per_raw_sample > 0 ? codec->bits_per_raw_sample
        : av_get_bytes_per_sample(codec->sample_fmt) * 8 == 0 ? 0
        : (codec->codec_descriptor && (codec->codec_descriptor->props & AV_CODEC_PROP_LOSSY)) ? 0
        : av_get_bytes_per_sample(codec->sample_fmt) * 8;
    source.isNetwork = impl->input.isNetwork();
    AVIOContext* io = impl->input.format()->pb;
    source.isSeekable = !source.isNetwork || (io && (io->seekable & AVIO_SEEKABLE_NORMAL));
    if (gapless) {
        impl->manualDelay = gapless->delayFrames;
        impl->lengthLimit = gapless->validFrames;
        source.lengthFrames = gapless->validFrames;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        source.lengthFrames = impl->ptsToSamples(stream->duration);
        if (demuxer.startsWith(QLatin1String("mov,"))) {
            // FFmpeg trims the start by the edit list but takes the edit's
            // duration, rounded to the movie's time scale, as the end: the
            // media's own end is exact, unless the edit cuts the track short.
            const std::optional<int64_t> mediaEnd = mp4MediaEnd(impl->input, url, abortFlag, &impl->abort);
            const int64_t exactEnd = mediaEnd ? impl->ptsToSamples(*mediaEnd) : -1;
            const int64_t rounding = int64_t(std::ceil(kMaxEditRoundingSeconds * source.sampleRate));
            if (exactEnd > 0 && exactEnd <= source.lengthFrames + rounding)
                source.lengthFrames = exactEnd;
            impl->lengthLimit = source.lengthFrames;
        } else if (demuxer == QLatin1String("mp3")) {
            // The stream's duration counts the delay and padding FFmpeg trims.
            if (const std::optional<GaplessInfo> lame = readLameTag(impl->input))
                source.lengthFrames = lame->validFrames;
            else
                source.lengthIsEstimate = impl->input.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        } else {
            source.lengthIsEstimate = impl->input.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        }
    } else if (impl->input.format()->duration > 0) {
        source.lengthFrames = av_rescale(impl->input.format()->duration, source.sampleRate, AV_TIME_BASE);
        source.lengthIsEstimate = impl->input.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    }
    if (source.lengthFrames > int64_t(kMaxPlausibleSeconds * source.sampleRate))
        source.lengthFrames = -1;

    if (demuxer.startsWith(QLatin1String("mov,")))
        impl->applyMp4GaplessComment();
    // After a seek FFmpeg gives the first FLAC packet of an Ogg page the
    // page's end time, so the landing would be off by the page's length.
    if (demuxer == QLatin1String("ogg") && codec->codec_id == AV_CODEC_ID_FLAC)
        impl->containerSeeksByTime = false;
    else if (demuxer == QLatin1String("ogg"))
        impl->placesFromNextPage = true;

    impl->outRate = source.sampleRate;
    impl->outChannels = source.channels;
    impl->setOutputLayout(source.channels);
    impl->nextIndex = -impl->manualDelay;

    VeskResult<Impl::Step> first = impl->nextKeptFrame();
    if (!first.ok())
        return first.error();
    if (*first == Impl::Step::End) {
        return mediaError(QStringLiteral("“%1” contains no audio that can be played.")
            .arg(impl->input.displayName()));
    }
    impl->outputClock = double(impl->nextIndex - impl->frame->nb_samples + impl->keepStart);
    // Reading the stream's first packets may have met its first title.
    impl->noteStreamTitle(true);
    return std::unique_ptr<FfmpegAudioDecoder>(new FfmpegAudioDecoder(std::move(impl)));
}

const FfmpegAudioDecoder::SourceFormat& FfmpegAudioDecoder::source() const
{
    return d->source;
}

QList<VeskMetadataItem> FfmpegAudioDecoder::metadataItems() const
{
    const AVFormatContext* format = d->input.format();
    if (!format)
        return {};
    const QString keySpace = metadataKeySpace(format);
    QList<VeskMetadataItem> items = ffmpeg::metadataItems(format->metadata, keySpace);
    const int index = d->input.streamIndex();
    if (index >= 0 && unsigned(index) < format->nb_streams)
        items.append(ffmpeg::metadataItems(format->streams[index]->metadata, keySpace));
    return items;
}

VeskStatus FfmpegAudioDecoder::setOutputFormat(int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 64)
        return mediaError(QStringLiteral("The output format (%1 Hz, %2 channels) is not valid.").arg(sampleRate).arg(channels));
    if (sampleRate == d->outRate && channels == d->outChannels)
        return {};
    d->outRate = sampleRate;
    d->outChannels = channels;
    d->setOutputLayout(channels);
    d->pendingStart = d->pendingEnd = 0;
    d->resampler.reset();
    d->resamplerInFormat = -1;
    return {};
}

int FfmpegAudioDecoder::outputSampleRate() const
{
    return d->outRate;
}

int FfmpegAudioDecoder::outputChannels() const
{
    return d->outChannels;
}

VeskResult<int> FfmpegAudioDecoder::read(float* interleaved, int maxFrames)
{
    if (d->deferredError) {
        VeskError error = *d->deferredError;
        d->deferredError.reset();
        return error;
    }
    const double sourceFramesPerOutputFrame = double(d->source.sampleRate) / d->outRate;
    int written = 0;
    while (written < maxFrames) {
        const size_t available = (d->pendingEnd - d->pendingStart) / d->outChannels;
        if (available > 0) {
            const int take = int(std::min<size_t>(available, size_t(maxFrames - written)));
            std::memcpy(interleaved + size_t(written) * d->outChannels, d->pending.data() + d->pendingStart,
                sizeof(float) * size_t(take) * d->outChannels);
            d->pendingStart += size_t(take) * d->outChannels;
            written += take;
            d->outputClock += take * sourceFramesPerOutputFrame;
            continue;
        }
        if (d->resumeAt >= 0 && !d->haveFrame) {
            // Everything up to the old end is out: decoding goes on from
            // there, exactly (a fresh converter, as after a seek). Frames
            // read out before the end was moved before them are out too:
            // from after those.
            const int64_t from = std::max(std::exchange(d->resumeAt, -1), position());
            VeskStatus resumed = seek(from, true);
            if (!resumed.ok()) {
                if (written == 0)
                    return resumed.error();
                d->deferredError = resumed.error();
                break;
            }
            continue;
        }
        if (d->finished)
            break;
        if (!d->haveFrame) {
            VeskResult<Impl::Step> step = d->nextKeptFrame();
            if (!step.ok()) {
                if (written == 0)
                    return step.error();
                d->deferredError = step.error();
                break;
            }
            if (*step == Impl::Step::End) {
                d->finishOutput();
                continue;
            }
        }
        // Straight into the caller's buffer where it fits: one copy less.
        VeskResult<int> converted = d->convertHeldFrame(interleaved + size_t(written) * d->outChannels,
            maxFrames - written);
        if (!converted.ok()) {
            if (written == 0)
                return converted.error();
            d->deferredError = converted.error();
            break;
        }
        written += *converted;
        d->outputClock += *converted * sourceFramesPerOutputFrame;
    }
    return written;
}

VeskStatus FfmpegAudioDecoder::seek(int64_t frame, bool exact)
{
    if (!d->source.isSeekable)
        return mediaError(QStringLiteral("The stream “%1” cannot be moved to another position.").arg(d->input.displayName()));
    frame = std::max<int64_t>(frame, 0);
    frame = std::min(frame, d->limit());
    const int rate = d->source.sampleRate;
    // Both kinds start at the frame asked for: a tolerant seek that started
    // earlier would play what lies before it, which for a CUE track is the
    // end of the track before.
    d->emitFrom = frame;
    const int64_t prerolled = d->emitFrom - int64_t(kSeekPrerollSeconds * rate);
    d->resetOutput();
    d->deferredError.reset();
    d->resumeAt = -1;
    d->fellBackToStart = false;

    // The container lands near the preroll point. A landing that cannot be
    // placed to the frame (its times are guesses, or disagree with the
    // frames decoded) is tried again from further back, and at last from
    // the start; only then does the seek fail.
    if (d->ptsOrigin != AV_NOPTS_VALUE && d->containerSeeksByTime) {
        for (const double furtherBack : kFurtherBackSeconds) {
            const int64_t from = prerolled - int64_t(furtherBack * rate);
            if (from <= 0 || !d->seekContainerBefore(from))
                break;
            VeskStatus landed = d->prime(frame, exact);
            if (landed.ok() || !d->landingMisplaced)
                return landed;
            d->resetOutput();
        }
    }
    VeskStatus restarted = d->seekContainerToStart();
    if (!restarted.ok())
        return restarted;
    return d->prime(frame, exact);
}

void FfmpegAudioDecoder::setEndFrame(int64_t frame)
{
    const int64_t oldLimit = d->limit();
    d->endFrame = frame < 0 ? -1 : frame;
    d->resumeAt = -1;
    if (d->limit() <= oldLimit || (d->indexKnown && d->nextIndex <= oldLimit && !d->finished))
        return; // nothing past the old end was read yet
    // A later end after reading stopped at the old one. A frame held but
    // not yet converted keeps the samples past the old end; otherwise they
    // are read again once what was converted is out.
    if (d->haveFrame && !d->finished) {
        const int64_t first = d->nextIndex - d->frame->nb_samples;
        d->keepEnd = int(std::min<int64_t>(d->frame->nb_samples, d->limit() - first));
        return;
    }
    d->resumeAt = oldLimit;
}

int64_t FfmpegAudioDecoder::position() const
{
    return std::llround(d->outputClock);
}

std::optional<QByteArray> FfmpegAudioDecoder::takeStreamTitle()
{
    return std::exchange(d->newStreamTitle, std::nullopt);
}

void FfmpegAudioDecoder::requestAbort()
{
    d->abort.store(true);
}

} // namespace vesk::ffmpeg
