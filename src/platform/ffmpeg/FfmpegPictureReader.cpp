#include "FfmpegPictureReader.h"

#include "FfmpegError.h"
#include "FfmpegFormatPolicy.h"
#include "FfmpegHandles.h"
#include "FfmpegPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace vesk::ffmpeg {

namespace {

int abortRequested(void* opaque)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
    return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

QList<VeskMetadataItem> readEmbeddedPictures(const QString& path, const std::atomic<bool>* abortFlag)
{
    if (refusalForUrl(QUrl::fromLocalFile(path)))
        return {};
    // A FIFO or device under an audio name would block the read for good.
    if (!QFileInfo(path).isFile())
        return {};
    silenceFfmpegConsole();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return {};
    raw->interrupt_callback.callback = abortRequested;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(abortFlag);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    // The file protocol is named explicitly, so a name holding a colon is
    // never taken for another protocol.
    const QByteArray location = QByteArray("file:") + QFile::encodeName(path);
    const int status = avformat_open_input(&raw, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return {};
    const FormatContextPtr format(raw);
    if (abortRequested(raw->interrupt_callback.opaque))
        return {};

    const QString keySpace = QString::fromLatin1(format->iformat->name).section(QLatin1Char(','), 0, 0);
    QList<VeskMetadataItem> items;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (auto item = attachedPictureItem(format->streams[i], keySpace))
            items.append(*item);
    }
    return items;
}

} // namespace vesk::ffmpeg
