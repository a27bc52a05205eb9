/*
 * Demuxes a local file with one named demuxer and hashes its audio packets without decoding them.
 * The packets of all audio streams go into a single SHA-256 in reading order, each as its fields
 * followed by its bytes. A read failure before the end gives an error, not a partial digest.
 */
#include "FfmpegPacketDigest.h"

#include "FfmpegError.h"
#include "FfmpegHandles.h"

#include "core/VeskTaskContext.h"

#include <QFile>

#include <cstdint>

namespace vesk {

namespace {

VeskError unreadable(const QString& path)
{
    return VeskError{VeskError::Domain::Media, 0, path,
        QStringLiteral("The audio of \u201C%1\u201D could not be read.").arg(path.section(QLatin1Char('/'), -1))};
}

// Hashes the value's bytes as they lie in memory, so the type's width counts; the casts at the
// calls fix it.
template <typename T>
void feed(VeskSha256& hash, T value)
{
    hash.update(&value, sizeof value);
}

} // namespace

VeskResult<FfmpegPacketDigest> audioPacketDigest(const QString& path, const char* formatName)
{
    ffmpeg::silenceFfmpegConsole();
    const AVInputFormat* format = av_find_input_format(formatName);
    if (!format)
        return unreadable(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&raw, url.constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
        return unreadable(path);
    ffmpeg::FormatContextPtr context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return unreadable(path);

    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return unreadable(path);
    VeskSha256 hash;
    FfmpegPacketDigest result;
    bool anyAudio = false;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        anyAudio = anyAudio || context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!anyAudio)
        return unreadable(path);
    for (;;) {
        const int got = av_read_frame(context.get(), packet.get());
        if (got == AVERROR_EOF)
            break;
        // Stopping quietly here would give a damaged file the digest of a shorter one.
        if (got < 0)
            return unreadable(path);
        const AVStream* stream = context->streams[packet->stream_index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            feed(hash, static_cast<std::int32_t>(packet->stream_index));
            feed(hash, static_cast<std::int64_t>(packet->pts));
            feed(hash, static_cast<std::int64_t>(packet->dts));
            feed(hash, static_cast<std::int64_t>(packet->duration));
            feed(hash, static_cast<std::int32_t>(packet->flags & AV_PKT_FLAG_KEY));
            // The size goes in ahead of the bytes so that packet boundaries count: 3 bytes then 5
            // hash differently from 5 then 3.
            feed(hash, static_cast<std::int32_t>(packet->size));
            hash.update(packet->data, static_cast<std::size_t>(packet->size));
            ++result.packetCount;
        }
        av_packet_unref(packet.get());
        // The count moves on audio packets only, so cancellation is looked at once per 256 of
        // them, and after every packet while the count rests on a multiple, 0 included.
        if (result.packetCount % 256 == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
    }
    result.digest = hash.finish();
    return result;
}

} // namespace vesk
