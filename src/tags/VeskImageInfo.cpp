/*
 * Tells an image's MIME type from its first bytes, and asks Qt's image reader for its size and
 * pixel format without requesting the decoded picture. The description starts from the defaults,
 * and only values the reader reports replace them.
 */
#include "VeskImageInfo.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPixelFormat>

namespace vesk {

namespace {

// Bits that carry colour (and alpha when it is used): an RGB32 JPEG is 24,
// an ARGB PNG 32, a grey one 8, whatever the reader's storage width.
qint64 colourBitsPerPixel(QImage::Format format)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    if (pixel.colorModel() == QPixelFormat::RGB || pixel.colorModel() == QPixelFormat::BGR) {
        const int alpha = pixel.alphaUsage() == QPixelFormat::UsesAlpha ? pixel.alphaSize() : 0;
        return pixel.redSize() + pixel.greenSize() + pixel.blueSize() + alpha;
    }
    // Other colour models, such as greyscale or indexed, count their full storage bits.
    return pixel.bitsPerPixel();
}

} // namespace

QString VeskImageInfo::sniffMimeType(const QByteArray& data)
{
    if (data.startsWith(QByteArray("\x89PNG", 4)))
        return QStringLiteral("image/png");
    if (data.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return QStringLiteral("image/jpeg");
    if (data.startsWith("GIF"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

VeskImageInfo VeskImageInfo::describe(const QByteArray& data)
{
    VeskImageInfo info;
    info.mimeType = sniffMimeType(data);
    // QBuffer takes a pointer to a non-const array, hence the copy, which shares its data with the
    // original.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Unreadable data still keeps the sniffed MIME type.
    if (!reader.canRead())
        return info;
    const QSize size = reader.size();
    if (size.isValid()) {
        info.width = size.width();
        info.height = size.height();
    }
    const QImage::Format format = reader.imageFormat();
    if (format != QImage::Format_Invalid)
        info.bitsPerPixel = colourBitsPerPixel(format);
    return info;
}

} // namespace vesk
