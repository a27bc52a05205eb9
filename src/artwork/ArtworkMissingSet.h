#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace vesk {

// A bounded set of keys known to have no artwork, oldest mark first out.
// Marking a key already present does not renew it. Not thread-safe: its
// owner serializes every call.
class ArtworkMissingSet {
public:
    static constexpr int kDefaultMaxItems = 256;

    explicit ArtworkMissingSet(int maxItems = kDefaultMaxItems);

    void mark(const QString& key);
    void remove(const QString& key);
    bool contains(const QString& key) const { return m_keys.contains(key); }
    int count() const { return int(m_keys.size()); }

private:
    int m_maxItems;
    QSet<QString> m_keys;
    QList<QString> m_order;
};

} // namespace vesk
