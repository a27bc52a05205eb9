#include "ArtworkDecodability.h"

#include "platform/heif/HeifImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace vesk {

bool isDecodableArtworkData(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxArtworkBytes)
        return false;
    // Qt has no reader for HEIC here; libheif cannot decode at a reduced
    // size, so the trial is the whole picture, within the same pixel limit.
    if (heif::isHeicData(bytes))
        return heif::decodeHeicImage(bytes, kMaxArtworkPixels).ok();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    // Qt's own allocation limit (128 MB) stays in force as a second guard.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    // The size comes from the header alone; a reader that cannot tell it is
    // not trusted with a decoding.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return false;
    if (qint64(size.width()) * qint64(size.height()) > kMaxArtworkPixels)
        return false;
    QSize trial = size.scaled(kArtworkTrialPixelSize, kArtworkTrialPixelSize, Qt::KeepAspectRatio);
    if (size.width() <= kArtworkTrialPixelSize && size.height() <= kArtworkTrialPixelSize)
        trial = size;
    reader.setScaledSize(trial.expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

} // namespace vesk
