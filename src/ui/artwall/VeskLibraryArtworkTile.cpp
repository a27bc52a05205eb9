/*
 * Loads one cover at a time and keeps two forms of it: the image as delivered and an opaque
 * rounded pixmap derived from it on demand. The key set by show() steers the rest: a new key stops
 * the running request, clears both forms, then tries the cache before the source. An answer goes
 * into the shared cache, then into the tile, and imageChanged() tells the owner to fetch the
 * pixmap through roundedCover().
 */
#include "ui/artwall/VeskLibraryArtworkTile.h"

#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace vesk {

QString VeskLibraryArtworkTile::tileKey(const QString& recordID, int maxPixelSize, qint64 revision)
{
    return recordID + u'|' + QString::number(maxPixelSize) + u'|' + QString::number(revision);
}

VeskLibraryArtworkTile::VeskLibraryArtworkTile(
    const LibraryArtworkSource& source, VeskAlbumArtWallImageCache& cache, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_cache(cache)
{
}

VeskLibraryArtworkTile::~VeskLibraryArtworkTile()
{
    if (m_stop)
        m_stop->request_stop();
}

void VeskLibraryArtworkTile::show(const LibraryTrackRecord& record, int maxPixelSize)
{
    // A source without a revision function counts as revision 0, so record "a" at 320 pixels gets
    // the key "a|320|0".
    const QString key = tileKey(record.id, maxPixelSize, m_source.revision ? m_source.revision() : 0);
    // Loading, loaded or found to have no artwork: a tile repainted on
    // screen must not ask again.
    if (key == m_key)
        return;
    // A newer load replaces the older one.
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    m_key = key;
    // Another record's or size's cover must not stand in meanwhile.
    m_image = QImage();
    m_filled = QPixmap();
    if (std::optional<QImage> cached = m_cache.image(key)) {
        m_image = *cached;
        m_filled = QPixmap();
        Q_EMIT imageChanged();
        return;
    }
    if (!m_source.request)
        return;
    // Set before the request is made, so that an answer arriving within the call itself finds it
    // and can clear it.
    m_stop = std::make_unique<std::stop_source>();
    const std::stop_token stop = m_stop->get_token();
    QPointer<VeskLibraryArtworkTile> guard(this);
    m_source.request(record, maxPixelSize, stop, [guard, stop, key, maxPixelSize](std::optional<QImage> image) {
        // The guard covers a deleted tile; the token covers a living one that has moved on to
        // another key, whose image an old answer would overwrite.
        if (stop.stop_requested() || !guard)
            return;
        guard->m_stop.reset();
        // Nothing found: the placeholder stays.
        if (!image || image->isNull())
            return;
        guard->m_cache.insert(*image, key, maxPixelSize);
        guard->m_image = *image;
        guard->m_filled = QPixmap();
        Q_EMIT guard->imageChanged();
    });
}

const QPixmap& VeskLibraryArtworkTile::roundedCover(
    int size, qreal devicePixelRatio, double cornerRadius, const QColor& background)
{
    if (m_image.isNull()) {
        m_filled = QPixmap();
    } else if (m_filled.isNull() || m_filled.width() != size || m_filled.devicePixelRatio() != devicePixelRatio
        || m_filledBackground != background.rgba()) {
        const QImage scaled = m_image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QImage cover(size, size, QImage::Format_RGB32);
        cover.fill(background);
        {
            // The inner block ends the painter before the image it paints on is moved away.
            QPainter painter(&cover);
            painter.setRenderHint(QPainter::Antialiasing);
            // Centres the crop: a 600 x 400 image for size 100 scales to 150 x 100, and the origin
            // -25 cuts 25 columns from either side.
            painter.setBrushOrigin(-(scaled.width() - size) / 2, -(scaled.height() - size) / 2);
            QPainterPath rounded;
            const double radius = cornerRadius * devicePixelRatio;
            rounded.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
            painter.fillPath(rounded, QBrush(scaled));
        }
        m_filled = QPixmap::fromImage(std::move(cover));
        // Set after painting, which works in device pixels; that is why the radius was multiplied
        // by the ratio (8 becomes 16 at ratio 2).
        m_filled.setDevicePixelRatio(devicePixelRatio);
        m_filledBackground = background.rgba();
    }
    return m_filled;
}

void VeskLibraryArtworkTile::disappear()
{
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    // Without this, showing the same record again would return early and leave the tile blank.
    m_key.clear();
    m_filled = QPixmap();
    if (!m_image.isNull()) {
        m_image = QImage();
        Q_EMIT imageChanged();
    }
}

} // namespace vesk

#include "moc_VeskLibraryArtworkTile.cpp"
