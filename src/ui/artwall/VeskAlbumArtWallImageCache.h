#pragma once

#include <QHash>
#include <QImage>
#include <QStringList>

#include <optional>

namespace vesk {

// Decoded covers of the album art wall, least recently used first out,
// bounded by an estimated cost (4 bytes per pixel of the requested square,
// whatever the image's real size) and by a count; both limits are
// inclusive. Keys are the tiles' own; the cache treats them as opaque.
// The app model owns the one cache every wall window and the Tags & Art
// tab share, so covers survive a wall closed and opened again. Main thread
// only.
class VeskAlbumArtWallImageCache {
public:
    static constexpr qint64 kMaximumCost = 0x3000000; // 48 MiB
    static constexpr qsizetype kMaximumCount = 96;

    // The image under `key`, which then counts as most recently used.
    std::optional<QImage> image(const QString& key);
    // Adds or replaces the image under `key`, costing a `pixelSize` square,
    // then evicts the least recently used entries beyond the limits.
    void insert(const QImage& image, const QString& key, int pixelSize);
    void removeAll();

    static qint64 costOf(int pixelSize);
    qint64 totalCost() const { return m_totalCost; }
    qsizetype count() const { return m_entries.size(); }
    bool contains(const QString& key) const { return m_entries.contains(key); }
    // Least recently used first.
    const QStringList& order() const { return m_order; }

private:
    struct Entry {
        QImage image;
        qint64 cost = 0;
    };

    QHash<QString, Entry> m_entries;
    QStringList m_order;
    qint64 m_totalCost = 0;
};

} // namespace vesk
