/*
 * Turns blocks of float samples into encoded packets and writes them to the caller's descriptor.
 * write() converts a block to the codec's sample format and queues it in a FIFO; sendFrames()
 * takes codec-sized frames out of it, and drainPackets() passes the finished packets to the muxer,
 * whose bytes leave through OutputFile. open() has already written the header by then, and
 * finish() must come last, since it flushes the FIFO, the codec, the trailer and the I/O buffer in
 * that order. OutputFile remembers the errno of a failed write, so later errors can name the real
 * cause.
 */
#include "FfmpegAudioEncoder.h"

#include "FfmpegError.h"
#include "FfmpegHandles.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::ffmpeg {

namespace {

// Muxer output gathers in a buffer of this size (65536 bytes) before it reaches
// OutputFile::writePacket().
constexpr int kIoBufferBytes = 1 << 16;
// Frames per frame handed to codecs that take any frame size (PCM).
constexpr int kFreeFrameSize = 4096;

struct AudioFifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct OutputContextFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
// libavformat may replace the buffer it was given, so the one the context holds now is freed, not
// the pointer passed in at allocation. It goes first because avio_context_free() leaves it alone.
struct IoContextFreer {
    void operator()(AVIOContext* io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

VeskError mediaError(const QString& path, const QString& message, int code = 0)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.code = code;
    error.path = path;
    error.message = message;
    return error;
}

// Where the bytes go: the caller's descriptor, through its own offset.
struct OutputFile {
    int descriptor = -1;
    int savedErrno = 0;

    // libavformat takes the whole buffer as written or the call as failed, so short writes are
    // continued here: if 40000 of 65536 bytes go out, the next round offers the remaining 25536.
    static int writePacket(void* opaque, uint8_t* buffer, int size)
    {
        auto* file = static_cast<OutputFile*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t written = ::write(file->descriptor, buffer + done, size_t(size - done));
            if (written < 0) {
                // A signal arrived before anything was written; the same range is tried again.
                if (errno == EINTR)
                    continue;
                file->savedErrno = errno;
                return AVERROR(errno);
            }
            // No progress and no errno: reported as an I/O error, since looping on would never
            // end.
            if (written == 0) {
                file->savedErrno = EIO;
                return AVERROR(EIO);
            }
            done += int(written);
        }
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* file = static_cast<OutputFile*>(opaque);
        // A question about the file's size, not a move: it is answered without touching the
        // descriptor's offset.
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            if (::fstat(file->descriptor, &info) != 0)
                return AVERROR(errno);
            return info.st_size;
        }
        // AVSEEK_FORCE is FFmpeg's own flag and unknown to lseek(), so it is masked out of whence.
        const off_t at = ::lseek(file->descriptor, offset, whence & ~AVSEEK_FORCE);
        if (at < 0)
            return AVERROR(errno);
        return at;
    }
};

AVCodecID codecId(const FfmpegAudioEncoder::Settings& settings, int bits)
{
    switch (settings.codec) {
    case FfmpegAudioEncoder::Codec::PcmLittleEndian:
        return bits == 16 ? AV_CODEC_ID_PCM_S16LE : bits == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S32LE;
    case FfmpegAudioEncoder::Codec::PcmBigEndian:
        return bits == 16 ? AV_CODEC_ID_PCM_S16BE : bits == 24 ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S32BE;
    case FfmpegAudioEncoder::Codec::Alac:
        return AV_CODEC_ID_ALAC;
    case FfmpegAudioEncoder::Codec::Flac:
        return AV_CODEC_ID_FLAC;
    case FfmpegAudioEncoder::Codec::Aac:
        return AV_CODEC_ID_AAC;
    }
    return AV_CODEC_ID_NONE;
}

const char* muxerName(FfmpegAudioEncoder::Container container)
{
    switch (container) {
    case FfmpegAudioEncoder::Container::Wav: return "wav";
    case FfmpegAudioEncoder::Container::Aiff: return "aiff";
    case FfmpegAudioEncoder::Container::Caf: return "caf";
    // FFmpeg's name for the M4A flavour of its MP4 muxer.
    case FfmpegAudioEncoder::Container::Mp4: return "ipod";
    case FfmpegAudioEncoder::Container::Flac: return "flac";
    }
    return "wav";
}

// The codec's sample format for the depth: PCM and FLAC interleaved, ALAC
// planar, AAC planar float; 24-bit samples travel in 32-bit words.
AVSampleFormat sampleFormat(FfmpegAudioEncoder::Codec codec, int bits)
{
    switch (codec) {
    case FfmpegAudioEncoder::Codec::Alac:
        return bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
    case FfmpegAudioEncoder::Codec::Aac:
        return AV_SAMPLE_FMT_FLTP;
    default:
        return bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    }
}

} // namespace

struct FfmpegAudioEncoder::Impl {
    QString path;
    QString name;
    Settings settings;
    int bits = 16;
    OutputFile output;
    // Declared after output and before format: members are destroyed in reverse, so the muxer goes
    // before the I/O context it points to, and that before the OutputFile it calls into.
    std::unique_ptr<AVIOContext, IoContextFreer> io;
    std::unique_ptr<AVFormatContext, OutputContextFreer> format;
    CodecContextPtr codec;
    AVStream* stream = nullptr;
    ResamplerPtr resampler;
    std::unique_ptr<AVAudioFifo, AudioFifoFreer> fifo;
    FramePtr frame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    // An array of plane pointers whose first entry owns the sample block for all planes, hence the
    // two frees, block first.
    uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    // Frames taken from the FIFO at a time; open() replaces it when the codec demands a fixed
    // size.
    int chunkFrames = kFreeFrameSize;
    // Start of the next frame in samples, as the codec's time base is 1/sampleRate.
    int64_t nextPts = 0;
    int64_t pcmBytes = 0;
    bool finished = false;

    ~Impl()
    {
        if (converted) {
            av_freep(&converted[0]);
            av_freep(&converted);
        }
    }

    // A saved errno wins over FFmpeg's status, so a full disk is reported as such even when the
    // failure surfaces in a later step. It is not cleared, so it colours each later failure too.
    VeskError failure(int status, const QString& what) const
    {
        if (output.savedErrno != 0)
            return VeskError::posix(output.savedErrno, path);
        return mediaError(path, QStringLiteral("“%1” could not be written (%2: %3).").arg(name, what, errorText(status)));
    }

    // Takes packets until the codec wants more input (EAGAIN) or, once finish() has sent the end
    // marker, has no more to give (EOF). Both are success.
    VeskStatus drainPackets()
    {
        for (;;) {
            const int status = avcodec_receive_packet(codec.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return {};
            if (status < 0)
                return failure(status, QStringLiteral("encoding"));
            // The muxer may have chosen another time base for the stream while writing the header,
            // so the codec's times are converted.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_write_frame(format.get(), packet.get());
            // av_write_frame() leaves the packet's reference with the caller; it is released
            // before the result is looked at, so the error path frees it as well.
            av_packet_unref(packet.get());
            if (written < 0)
                return failure(written, QStringLiteral("writing"));
        }
    }

    // Sends full chunks and keeps the rest for the next call; with final set, the rest goes too.
    // With 1024-frame chunks and 2500 frames queued, two chunks go out and 452 frames stay until
    // final.
    VeskStatus sendFrames(bool final)
    {
        while (av_audio_fifo_size(fifo.get()) >= chunkFrames
            || (final && av_audio_fifo_size(fifo.get()) > 0)) {
            const int take = std::min(chunkFrames, av_audio_fifo_size(fifo.get()));
            // Only a fixed-size codec that accepts no short last frame gets its remainder filled
            // up with silence. PCM has a frame_size of 0 and is not padded.
            const bool padded = take < chunkFrames && codec->frame_size > 0
                && !(codec->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
            const int frameFrames = padded ? chunkFrames : take;
            // The codec may still hold the previous buffer, so each round gets a new one. Size,
            // format and layout must be set first, because av_frame_get_buffer() allocates from
            // them.
            av_frame_unref(frame.get());
            frame->nb_samples = frameFrames;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
                return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(name));
            // Silence covers the whole frame first; the read below then overwrites the first
            // `take` frames, leaving only the tail silent.
            if (padded)
                av_samples_set_silence(frame->extended_data, 0, frameFrames, codec->ch_layout.nb_channels,
                    codec->sample_fmt);
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), take) != take)
                return mediaError(path, QStringLiteral("“%1” could not be written (buffering).").arg(name));
            frame->pts = nextPts;
            nextPts += frameFrames;
            const int sent = avcodec_send_frame(codec.get(), frame.get());
            if (sent < 0)
                return failure(sent, QStringLiteral("encoding"));
            // Emptying the codec after each frame keeps it ready to accept the next, so the send
            // above does not run into EAGAIN.
            if (VeskStatus drained = drainPackets(); !drained)
                return drained;
        }
        return {};
    }
};

FfmpegAudioEncoder::FfmpegAudioEncoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
FfmpegAudioEncoder::~FfmpegAudioEncoder() = default;

VeskResult<std::unique_ptr<FfmpegAudioEncoder>> FfmpegAudioEncoder::open(int descriptor, const QString& path,
    const Settings& settings)
{
    silenceFfmpegConsole();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->name = QFileInfo(path).fileName();
    impl->settings = settings;
    impl->output.descriptor = descriptor;
    const bool lossless = settings.codec == Codec::Alac || settings.codec == Codec::Flac;
    // Rounds the depth up to one that can be written: 20 becomes 24, and 32 stays 32 for PCM but
    // becomes 24 for ALAC and FLAC.
    impl->bits = settings.bitsPerSample <= 16 ? 16 : settings.bitsPerSample <= 24 || lossless ? 24 : 32;
    const auto unsupported = [&](const QString& why) {
        return mediaError(path, QStringLiteral("“%1” cannot be written in this format (%2).").arg(impl->name, why),
            kUnsupportedFormat);
    };
    if (settings.sampleRate <= 0 || settings.channels <= 0 || !impl->frame || !impl->packet)
        return unsupported(QStringLiteral("no audio format"));

    const AVCodec* encoder = avcodec_find_encoder(codecId(settings, impl->bits));
    if (!encoder)
        return unsupported(QStringLiteral("no encoder"));
    AVFormatContext* rawFormat = nullptr;
    if (avformat_alloc_output_context2(&rawFormat, nullptr, muxerName(settings.container), nullptr) < 0 || !rawFormat)
        return unsupported(QStringLiteral("no container"));
    impl->format.reset(rawFormat);

    impl->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* codec = impl->codec.get();
    if (!codec)
        return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(impl->name));
    codec->sample_rate = settings.sampleRate;
    codec->sample_fmt = sampleFormat(settings.codec, impl->bits);
    codec->time_base = AVRational{1, settings.sampleRate};
    av_channel_layout_default(&codec->ch_layout, settings.channels);
    // 24-bit samples use a 32-bit sample format, which alone does not tell the codec how many bits
    // count.
    if (lossless || settings.codec == Codec::PcmBigEndian || settings.codec == Codec::PcmLittleEndian)
        codec->bits_per_raw_sample = impl->bits;
    if (settings.codec == Codec::Aac)
        codec->bit_rate = settings.bitRate;
    // Such containers keep the codec's setup data in their header, not in the packets. The flag
    // works only if set before avcodec_open2().
    if (impl->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(codec, encoder, nullptr);
    if (status < 0)
        return unsupported(errorText(status));
    // frame_size is known only once the codec is open. PCM leaves it at 0 and keeps
    // kFreeFrameSize.
    if (codec->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        impl->chunkFrames = codec->frame_size;

    impl->stream = avformat_new_stream(impl->format.get(), nullptr);
    if (!impl->stream || avcodec_parameters_from_context(impl->stream->codecpar, codec) < 0)
        return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(impl->name));
    impl->stream->time_base = codec->time_base;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(impl->name));
    // The callbacks keep a pointer into *impl. It stays valid because Impl lives on the heap and
    // only its owning pointer moves into the encoder.
    impl->io.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &impl->output, nullptr, OutputFile::writePacket,
        OutputFile::seek));
    if (!impl->io) {
        // No context has taken the buffer over yet, so it is freed by hand.
        av_free(buffer);
        return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(impl->name));
    }
    impl->format->pb = impl->io.get();
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary* options = nullptr;
    if (settings.container == Container::Wav)
        av_dict_set(&options, "rf64", "auto", 0); // past 4 GiB a WAV becomes RF64
    status = avformat_write_header(impl->format.get(), &options);
    av_dict_free(&options);
    // A failed write is told apart from a refused format: with an errno saved, the fault lies with
    // the output and not with the settings.
    if (status < 0) {
        if (impl->output.savedErrno != 0)
            return VeskError::posix(impl->output.savedErrno, path);
        return unsupported(errorText(status));
    }

    AVChannelLayout floatLayout{};
    av_channel_layout_default(&floatLayout, settings.channels);
    SwrContext* rawResampler = nullptr;
    // Rate and layout are the same on both sides, so only the sample format changes.
    status = swr_alloc_set_opts2(&rawResampler, &codec->ch_layout, codec->sample_fmt, settings.sampleRate,
        &floatLayout, AV_SAMPLE_FMT_FLT, settings.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&floatLayout);
    impl->resampler.reset(rawResampler);
    if (status < 0 || !rawResampler || swr_init(rawResampler) < 0)
        return unsupported(QStringLiteral("sample conversion"));
    // A starting size only; the FIFO grows when more is written.
    impl->fifo.reset(av_audio_fifo_alloc(codec->sample_fmt, settings.channels, impl->chunkFrames * 2));
    if (!impl->fifo)
        return mediaError(path, QStringLiteral("There is not enough memory to write “%1”.").arg(impl->name));
    return std::unique_ptr<FfmpegAudioEncoder>(new FfmpegAudioEncoder(std::move(impl)));
}

VeskStatus FfmpegAudioEncoder::write(const float* interleaved, int frames)
{
    if (frames <= 0)
        return {};
    if (d->finished)
        return mediaError(d->path, QStringLiteral("“%1” is already complete.").arg(d->name));
    if (d->settings.container == Container::Aiff) {
        // Counted before anything is encoded, so the block that would cross the limit is refused
        // whole, and so is each one after it. 1000 stereo frames at 16 bits add 1000 * 2 * 2 =
        // 4000 bytes.
        d->pcmBytes += int64_t(frames) * d->settings.channels * (d->bits / 8);
        if (d->pcmBytes > kMaximumAiffDataBytes)
            return mediaError(d->path, QStringLiteral("“%1” would exceed the 4 GiB an AIFF file can hold.").arg(d->name),
                kUnsupportedFormat);
    }
    // The buffer only grows. Its capacity stays 0 until the new allocation succeeds, so a failure
    // cannot leave the old size standing for freed memory.
    if (frames > d->convertedCapacity) {
        if (d->converted) {
            av_freep(&d->converted[0]);
            av_freep(&d->converted);
        }
        d->convertedCapacity = 0;
        if (av_samples_alloc_array_and_samples(&d->converted, nullptr, d->settings.channels, frames,
                d->codec->sample_fmt, 0) < 0)
            return mediaError(d->path, QStringLiteral("There is not enough memory to write “%1”.").arg(d->name));
        d->convertedCapacity = frames;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
    const int made = swr_convert(d->resampler.get(), d->converted, frames, &in, frames);
    if (made < 0)
        return d->failure(made, QStringLiteral("sample conversion"));
    if (av_audio_fifo_write(d->fifo.get(), reinterpret_cast<void**>(d->converted), made) != made)
        return mediaError(d->path, QStringLiteral("There is not enough memory to write “%1”.").arg(d->name));
    return d->sendFrames(false);
}

VeskStatus FfmpegAudioEncoder::finish()
{
    if (d->finished)
        return {};
    // Set before the steps that can fail, so write() refuses further audio whatever their outcome.
    d->finished = true;
    if (VeskStatus sent = d->sendFrames(true); !sent)
        return sent;
    // A null frame marks the end of input, and the codec then releases the packets it was holding
    // back. They must reach the muxer before the trailer.
    int status = avcodec_send_frame(d->codec.get(), nullptr);
    if (status < 0 && status != AVERROR_EOF)
        return d->failure(status, QStringLiteral("encoding"));
    if (VeskStatus drained = d->drainPackets(); !drained)
        return drained;
    status = av_write_trailer(d->format.get());
    if (status < 0)
        return d->failure(status, QStringLiteral("finishing"));
    // avio_flush() returns nothing, so a failure on the last buffered bytes shows only in the
    // saved errno and the context's error field.
    avio_flush(d->io.get());
    if (d->output.savedErrno != 0 || d->io->error < 0)
        return d->failure(d->io->error, QStringLiteral("finishing"));
    return {};
}

int FfmpegAudioEncoder::bitsPerSample() const
{
    // The depth open() settled on, which can differ from the one asked for.
    return d->bits;
}

} // namespace vesk::ffmpeg
