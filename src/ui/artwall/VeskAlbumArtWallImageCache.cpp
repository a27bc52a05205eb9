/*
 * Keeps images in a hash and their order of use in a separate key list, whose front is the next to
 * go. Reading an image moves its key to the back. Both containers hold the same keys and
 * m_totalCost is the sum of the entries' costs, so every change must keep the three in step.
 */
#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include <algorithm>

namespace vesk {

qint64 VeskAlbumArtWallImageCache::costOf(int pixelSize)
{
    const qint64 side = std::max(pixelSize, 1);
    return side * side * 4;
}

std::optional<QImage> VeskAlbumArtWallImageCache::image(const QString& key)
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        return std::nullopt;
    m_order.removeAll(key);
    m_order.append(key);
    return found->image;
}

void VeskAlbumArtWallImageCache::insert(const QImage& image, const QString& key, int pixelSize)
{
    if (const auto old = m_entries.constFind(key); old != m_entries.cend()) {
        // Without this a replaced image would be counted twice.
        m_totalCost -= old->cost;
        m_entries.erase(old);
        m_order.removeAll(key);
    }
    const qint64 cost = costOf(pixelSize);
    m_entries.insert(key, {image, cost});
    m_order.append(key);
    m_totalCost += cost;
    // At 420 pixels an entry costs 705,600 bytes, so 71 fit and the 72nd pushes the oldest out. An
    // image that is over the limit by itself is evicted too.
    while ((m_entries.size() > kMaximumCount || m_totalCost > kMaximumCost) && !m_order.isEmpty()) {
        const QString oldest = m_order.takeFirst();
        if (const auto entry = m_entries.constFind(oldest); entry != m_entries.cend()) {
            m_totalCost -= entry->cost;
            m_entries.erase(entry);
        }
    }
}

void VeskAlbumArtWallImageCache::removeAll()
{
    m_entries.clear();
    m_order.clear();
    m_totalCost = 0;
}

} // namespace vesk
