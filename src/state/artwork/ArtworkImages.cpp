/*
 * Turns encoded artwork bytes into a thumbnail of limited size and a mean colour. HEIC data goes
 * through its own decoder and is scaled afterwards; other formats go through QImageReader, which
 * is told the target size before it decodes. prepareCurrentArtwork chains both steps and takes the
 * tint from the finished thumbnail, so the bytes are decoded once. Missing or undecodable data
 * comes back as an empty optional.
 */
#include "state/artwork/ArtworkImages.h"

#include "artwork/ArtworkDecodability.h"
#include "platform/heif/HeifImage.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace vesk {

namespace {

constexpr int kCurrentArtworkPixelSize = 384;
constexpr int kTintSamplePixels = 24;
constexpr double kMinimumTintWeight = 0.1;

} // namespace

std::optional<QImage> makeArtworkThumbnail(const std::optional<QByteArray>& data, int maxPixelSize)
{
    if (!data || data->isEmpty() || maxPixelSize < 1)
        return std::nullopt;
    if (heif::isHeicData(*data)) {
        VeskResult<QImage> decoded = heif::decodeHeicImage(*data, kMaxArtworkPixels);
        if (!decoded)
            return std::nullopt;
        const QSize size = decoded->size();
        // A picture that already fits is returned as it is, never enlarged.
        if (std::max(size.width(), size.height()) <= maxPixelSize)
            return std::move(*decoded);
        return decoded->scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QBuffer buffer;
    buffer.setData(*data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before decoding, this is the size without the orientation applied. That does not
    // matter for the limit, since a quarter turn leaves the longer side as long as before. Very
    // flat pictures need the floor of 1 below: 4000 × 3 scaled to 384 gives a height of 0, which
    // becomes 384 × 1.
    const QSize size = reader.size();
    // Decoded straight at the target size: the JPEG decoder then skips
    // detail by eighths and only the rest is scaled, so the full-size
    // picture never exists in memory.
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<ArtworkTint> artworkTint(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Shrinking to a fixed 576 pixels keeps the cost of the loop the same for any image size;
    // distortion is harmless to a mean colour.
    const QImage sample = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                              .scaled(kTintSamplePixels, kTintSamplePixels, Qt::IgnoreAspectRatio,
                                  Qt::FastTransformation);
    if (sample.isNull())
        return std::nullopt;
    double red = 0, green = 0, blue = 0, weights = 0;
    for (int y = 0; y < sample.height(); ++y) {
        const uchar* pixel = sample.constScanLine(y);
        for (int x = 0; x < sample.width(); ++x, pixel += 4) {
            // The colours are already multiplied by alpha, so a fully transparent pixel adds black
            // at weight 0.1. One opaque white and one transparent pixel give 255 / 1.1 / 255,
            // about 0.91 per component.
            const double weight = std::max(pixel[3] / 255.0, kMinimumTintWeight);
            red += pixel[0] * weight;
            green += pixel[1] * weight;
            blue += pixel[2] * weight;
            weights += weight;
        }
    }
    if (weights <= 0)
        return std::nullopt;
    return ArtworkTint{red / weights / 255.0, green / weights / 255.0, blue / weights / 255.0};
}

PreparedArtwork prepareCurrentArtwork(const std::optional<QByteArray>& data)
{
    PreparedArtwork prepared;
    prepared.image = makeArtworkThumbnail(data, kCurrentArtworkPixelSize);
    if (prepared.image)
        prepared.tint = artworkTint(*prepared.image);
    return prepared;
}

} // namespace vesk
