/*
 * Turns a stream flagged as an attached picture into one artwork metadata item, labelled with a
 * MIME type taken from the stream's codec id.
 */
#include "FfmpegPicture.h"

namespace vesk::ffmpeg {

namespace {

QString pictureMimeType(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_MJPEG: return QStringLiteral("image/jpeg");
    case AV_CODEC_ID_PNG: return QStringLiteral("image/png");
    case AV_CODEC_ID_BMP: return QStringLiteral("image/bmp");
    case AV_CODEC_ID_GIF: return QStringLiteral("image/gif");
    case AV_CODEC_ID_WEBP: return QStringLiteral("image/webp");
    case AV_CODEC_ID_TIFF: return QStringLiteral("image/tiff");
    default: return QStringLiteral("application/octet-stream");
    }
}

} // namespace

std::optional<VeskMetadataItem> attachedPictureItem(const AVStream* stream, const QString& keySpace)
{
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return std::nullopt;
    // The picture's bytes sit in the stream itself, so no packet has to be read and nothing
    // decoded.
    const AVPacket& packet = stream->attached_pic;
    if (!packet.data || packet.size <= 0)
        return std::nullopt;
    VeskMetadataItem item;
    item.key = QStringLiteral("picture");
    item.identifier = keySpace + QStringLiteral("/picture");
    item.commonKey = QStringLiteral("artwork");
    // QByteArray copies the bytes here, so the item stays valid after the format context that owns
    // the packet is closed.
    item.dataValue = QByteArray(reinterpret_cast<const char*>(packet.data), packet.size);
    item.dataType = pictureMimeType(stream->codecpar->codec_id);
    return item;
}

} // namespace vesk::ffmpeg
