/*
 * Keeps image bytes in a hash, beside a list of its keys in order of use and a running byte total.
 * store, hit and remove change these together, so each key in the hash stands in the list exactly
 * once.
 */
#include "ArtworkMemoryCache.h"

#include <algorithm>

namespace vesk {

ArtworkMemoryCache::ArtworkMemoryCache(int maxItems, qint64 maxBytes)
    : m_maxItems(maxItems)
    , m_maxBytes(maxBytes)
{
}

void ArtworkMemoryCache::subtract(qint64 bytes)
{
    m_byteTotal = std::max<qint64>(0, m_byteTotal - bytes);
}

bool ArtworkMemoryCache::store(const QString& key, const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxArtworkBytes)
        return false;
    // The old size must leave the total before the insert replaces the bytes it is read from.
    const auto existing = m_entries.constFind(key);
    if (existing != m_entries.constEnd())
        subtract(existing->size());
    m_order.removeAll(key);
    m_order.append(key);
    m_entries.insert(key, bytes);
    m_byteTotal += bytes.size();
    // With a limit of 100 bytes, storing 50 after 60 makes 110, so the older entry goes and 50
    // remain.
    while (m_order.size() > m_maxItems || m_byteTotal > m_maxBytes) {
        const QString oldest = m_order.takeFirst();
        const auto evicted = m_entries.constFind(oldest);
        if (evicted != m_entries.constEnd()) {
            subtract(evicted->size());
            m_entries.erase(evicted);
        }
    }
    return true;
}

std::optional<QByteArray> ArtworkMemoryCache::hit(const QString& key)
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return std::nullopt;
    m_order.removeAll(key);
    m_order.append(key);
    return *found;
}

bool ArtworkMemoryCache::remove(const QString& key)
{
    m_order.removeAll(key);
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return false;
    subtract(found->size());
    m_entries.erase(found);
    return true;
}

} // namespace vesk
