/*
 * Opens an audio source in two steps: open() checks the URL, opens the container and picks one
 * audio stream, and openDecoder() later adds a decoder for that stream. Both abort flags sit in
 * one holder that FFmpeg's interrupt callback polls during blocking calls; isAborted() reads it
 * afterwards to tell a cancellation from a bad source. The purpose given to open() decides whether
 * the format refusals apply and how the decoder is threaded.
 */
#include "FfmpegInput.h"

#include "FfmpegError.h"
#include "FfmpegFormatPolicy.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace vesk::ffmpeg {

namespace {

VeskError mediaError(const QString& path, const QString& message)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.path = path;
    error.message = message;
    return error;
}

} // namespace

// A result of 1 makes FFmpeg's blocking call give up with an error. Relaxed loads are enough, as
// the flag is read just as a request to stop.
int FfmpegInput::interruptCallback(void* opaque)
{
    const auto* flags = static_cast<const AbortFlags*>(opaque);
    for (const std::atomic<bool>* flag : {flags->first, flags->second}) {
        if (flag && flag->load(std::memory_order_relaxed))
            return 1;
    }
    return 0;
}

bool FfmpegInput::isAborted() const
{
    return m_abort && interruptCallback(m_abort.get()) != 0;
}

VeskResult<FfmpegInput> FfmpegInput::open(const QUrl& url, const std::atomic<bool>* abortFlag,
    const std::atomic<bool>* secondAbortFlag, EditList editList, Purpose purpose)
{
    const bool forConversion = purpose == Purpose::Conversion;
    silenceFfmpegConsole();

    // User info is stripped because this text goes into error messages; the location handed to
    // FFmpeg below still carries it.
    const QString shownPath = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::RemoveUserInfo);
    if (forConversion && !url.isLocalFile())
        return mediaError(shownPath, QStringLiteral("Only local files can be converted."));
    // A conversion drops this refusal, since the formats refused for playback are the ones it is
    // there to read.
    if (auto refusal = refusalForUrl(url); refusal && !forConversion)
        return mediaError(shownPath, *refusal);

    FfmpegInput input;
    input.m_isNetwork = !url.isLocalFile();
    // The holder lives on the heap so that its address stays the same when the FfmpegInput is
    // moved; the context keeps a raw pointer to it.
    input.m_abort = std::make_unique<AbortFlags>(AbortFlags{abortFlag, secondAbortFlag});
    input.m_shownPath = shownPath;
    input.m_forConversion = forConversion;
    input.m_displayName = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
    if (input.m_displayName.isEmpty())
        input.m_displayName = shownPath;

    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            return mediaError(shownPath, QStringLiteral("The file “%1” could not be found.").arg(input.m_displayName));
        if (!info.isFile())
            return mediaError(shownPath, QStringLiteral("“%1” is not a file.").arg(input.m_displayName));
        if (info.size() == 0)
            return mediaError(shownPath, QStringLiteral("The file “%1” is empty.").arg(input.m_displayName));
    }

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return mediaError(shownPath, QStringLiteral("There is not enough memory to open “%1”.").arg(input.m_displayName));
    raw->interrupt_callback.callback = interruptCallback;
    raw->interrupt_callback.opaque = input.m_abort.get();

    AVDictionary* dictionary = nullptr;
    av_dict_set(&dictionary, "protocol_whitelist", forConversion ? "file" : kProtocolWhitelist, 0);
    av_dict_set(&dictionary, "format_whitelist", kFormatWhitelist, 0);
    if (editList == EditList::Ignore)
        av_dict_set(&dictionary, "ignore_editlist", "1", 0);
    if (input.m_isNetwork) {
        av_dict_set_int(&dictionary, "rw_timeout", kNetworkTimeoutMicroseconds, 0);
        av_dict_set(&dictionary, "reconnect", "0", 0);
    }

    // Local paths go through the file protocol explicitly, so a name holding a
    // colon is never taken for another protocol.
    const QByteArray location = url.isLocalFile()
        ? QByteArray("file:") + QFile::encodeName(url.toLocalFile())
        : url.toEncoded();
    // On failure this call frees the context and sets `raw` to null, so ownership passes to
    // m_format only after success.
    int status = avformat_open_input(&raw, location.constData(), nullptr, &dictionary);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&dictionary);
    if (status < 0) {
        if (input.isAborted())
            return VeskError::cancelled();
        if (input.m_isNetwork)
            return mediaError(shownPath, QStringLiteral("The stream “%1” could not be opened (%2).")
                .arg(shownPath, errorText(status)));
        return mediaError(shownPath, QStringLiteral("“%1” is not an audio file that can be played, or it is damaged.")
            .arg(input.m_displayName));
    }
    input.m_format.reset(raw);

    status = avformat_find_stream_info(raw, nullptr);
    // Any other failure here is tolerated: the header alone may describe the stream, and the
    // search below decides.
    if (status < 0 && input.isAborted())
        return VeskError::cancelled();

    input.m_streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (input.m_streamIndex < 0) {
        return mediaError(shownPath, QStringLiteral("“%1” contains no audio that can be played.")
            .arg(input.m_displayName));
    }
    // Demuxers may then skip the data of other streams, such as a cover picture. It stays a hint,
    // so readers still compare the packet's stream index.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (int(i) != input.m_streamIndex)
            raw->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodecParameters* parameters = input.stream()->codecpar;
    const QString codecName = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
    if (forConversion)
        return input;
    if (auto refusal = refusalForContent(input.m_displayName, QString::fromLatin1(raw->iformat->name), codecName))
        return mediaError(shownPath, *refusal);

    return input;
}

VeskStatus FfmpegInput::openDecoder(bool manualSkip)
{
    const QString& shownPath = m_shownPath;
    const AVCodecParameters* parameters = stream()->codecpar;
    const QString codecName = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder || parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
        return mediaError(shownPath, QStringLiteral("The audio of “%1” is in a format (%2) that cannot be decoded.")
            .arg(m_displayName, codecName));
    }
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0)
        return mediaError(shownPath, QStringLiteral("There is not enough memory to decode “%1”.").arg(m_displayName));
    // The decoder needs the packets' time base to adjust timestamps when it trims samples.
    m_codec->pkt_timebase = stream()->time_base;
    if (manualSkip)
        m_codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    // A conversion decodes a whole file as fast as it can: decoders that
    // can work on several frames at once may use every core (slice threads
    // only slow the DSD decoder down). Playback keeps
    // one thread, which reads just ahead of the output.
    if (m_forConversion) {
        // 0 lets FFmpeg choose the number of threads from the cores; both settings must be made
        // before avcodec_open2.
        m_codec->thread_count = 0;
        m_codec->thread_type = FF_THREAD_FRAME;
    }
    if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0) {
        // Leaves codec() null after a failure instead of a context that was never opened.
        m_codec.reset();
        return mediaError(shownPath, QStringLiteral("The audio of “%1” (%2) could not be decoded.")
            .arg(m_displayName, codecName));
    }
    return {};
}

QByteArray FfmpegInput::readBytesAt(int64_t offset, int size) const
{
    AVIOContext* io = m_format->pb;
    if (m_isNetwork || !io || !(io->seekable & AVIO_SEEKABLE_NORMAL) || offset < 0 || size <= 0)
        return {};
    // The demuxer reads through this same I/O context, so its position is saved here and restored
    // below.
    const int64_t resumeAt = avio_tell(io);
    QByteArray bytes(size, Qt::Uninitialized);
    int got = -1;
    if (avio_seek(io, offset, SEEK_SET) >= 0)
        got = avio_read(io, reinterpret_cast<unsigned char*>(bytes.data()), size);
    // If the position can't be restored, the bytes are dropped too, and the caller sees an
    // ordinary read error.
    if (avio_seek(io, resumeAt, SEEK_SET) < 0)
        got = -1;
    bytes.truncate(std::max(got, 0));
    return bytes;
}

QString FfmpegInput::metadataValue(const char* key) const
{
    // The container's dictionary comes first, so its value wins when both hold the key.
    for (AVDictionary* dictionary : {m_format->metadata, stream()->metadata}) {
        if (const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0))
            return QString::fromUtf8(entry->value);
    }
    return {};
}

} // namespace vesk::ffmpeg
