/*
 * Pairs a set for quick lookups with a list in order of marking; both change together, so the
 * list's head is the next to drop.
 */
#include "ArtworkMissingSet.h"

namespace vesk {

ArtworkMissingSet::ArtworkMissingSet(int maxItems)
    : m_maxItems(maxItems)
{
}

void ArtworkMissingSet::mark(const QString& key)
{
    if (m_keys.contains(key))
        return;
    m_keys.insert(key);
    m_order.append(key);
    while (m_order.size() > m_maxItems)
        m_keys.remove(m_order.takeFirst());
}

void ArtworkMissingSet::remove(const QString& key)
{
    m_keys.remove(key);
    m_order.removeAll(key);
}

} // namespace vesk
