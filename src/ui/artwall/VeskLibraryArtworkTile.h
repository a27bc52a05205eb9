#pragma once

#include "ui/artwall/LibraryArtworkSource.h"

#include <QImage>
#include <QObject>
#include <QPixmap>

#include <memory>
#include <stop_token>

namespace vesk {

class VeskAlbumArtWallImageCache;

// One cover of the art wall while it is on screen: the artwork of a record
// at a pixel size, taken from the shared cache or asked for and then kept
// there. Its image lives only while it is shown: disappearing withdraws the
// request and lets the image go. Main thread only.
class VeskLibraryArtworkTile : public QObject {
    Q_OBJECT
public:
    static constexpr int kGridPixelSize = 320;
    static constexpr int kDetailPixelSize = 512;

    // "<record id>|<pixel size>|<artwork revision>": the load's identity and
    // the cache key.
    static QString tileKey(const QString& recordID, int maxPixelSize, qint64 revision);

    VeskLibraryArtworkTile(const LibraryArtworkSource& source, VeskAlbumArtWallImageCache& cache,
        QObject* parent = nullptr);
    ~VeskLibraryArtworkTile() override;

    // Shows `record`'s cover at `maxPixelSize`: a cached image at once, else
    // a request whose answer is cached and shown unless withdrawn first.
    // Showing the same key again does nothing until the tile disappears.
    void show(const LibraryTrackRecord& record, int maxPixelSize);
    // Withdraws the request and drops the image.
    void disappear();
    const QImage& image() const { return m_image; }
    // The image filling a `size` square (device pixels), cropped to it, its
    // corners rounded off to `cornerRadius` (device-independent pixels) onto
    // `background`, the colour the cell sits on. Made once per size and
    // background and opaque, so painting a cell again only copies pixels.
    const QPixmap& roundedCover(int size, qreal devicePixelRatio, double cornerRadius, const QColor& background);
    bool isLoading() const { return m_stop != nullptr; }

Q_SIGNALS:
    void imageChanged();

private:
    const LibraryArtworkSource& m_source;
    VeskAlbumArtWallImageCache& m_cache;
    QString m_key;
    QImage m_image;
    QPixmap m_filled;
    QRgb m_filledBackground = 0;
    std::unique_ptr<std::stop_source> m_stop;
};

} // namespace vesk
