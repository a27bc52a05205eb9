#pragma once

#include "ArtworkDecodability.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// A small least-recently-used cache of image bytes by key, bounded by entry
// count and byte total. Not thread-safe: its owner serializes every call.
class ArtworkMemoryCache {
public:
    static constexpr int kDefaultMaxItems = 12;
    static constexpr qint64 kDefaultMaxBytes = 16'000'000;

    explicit ArtworkMemoryCache(int maxItems = kDefaultMaxItems, qint64 maxBytes = kDefaultMaxBytes);

    // Stores `bytes` under `key` as the most recently used entry, replacing
    // what the key held, then evicts the least recently used entries until
    // both limits hold. Empty bytes or more than kMaxArtworkBytes are ignored
    // (false) and leave any entry under the key alone.
    bool store(const QString& key, const QByteArray& bytes);
    // The bytes under `key`, which becomes the most recently used entry.
    std::optional<QByteArray> hit(const QString& key);
    // Forgets `key`; whether it held an entry.
    bool remove(const QString& key);

    bool contains(const QString& key) const { return m_entries.contains(key); }
    int count() const { return int(m_entries.size()); }
    qint64 byteTotal() const { return m_byteTotal; }
    // Least recently used first.
    const QList<QString>& keysByUse() const { return m_order; }

private:
    void subtract(qint64 bytes);

    int m_maxItems;
    qint64 m_maxBytes;
    QHash<QString, QByteArray> m_entries;
    QList<QString> m_order;
    qint64 m_byteTotal = 0;
};

} // namespace vesk
