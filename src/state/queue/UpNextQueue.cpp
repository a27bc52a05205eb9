/*
 * Keeps a list of ids with a cursor, so taking from the front costs an increment instead of
 * shifting the list. Reads start at the cursor, and entries before it are already consumed even
 * while they remain stored. Edits that change the list's length compact first, because removing a
 * consumed id would otherwise shift the pending ones under the cursor.
 */
#include "state/queue/UpNextQueue.h"

namespace vesk {

std::span<const QString> UpNextQueue::pendingTrackIDs() const
{
    if (m_head >= m_ids.size())
        return {};
    return std::span<const QString>(m_ids.constData() + m_head, size_t(m_ids.size() - m_head));
}

bool UpNextQueue::isPending(const QString& id) const
{
    for (qsizetype i = m_head; i < m_ids.size(); ++i) {
        if (m_ids[i] == id)
            return true;
    }
    return false;
}

std::optional<qsizetype> UpNextQueue::dequeue(const PlayableIndex& playableIndex)
{
    while (m_head < m_ids.size()) {
        const QString id = m_ids[m_head];
        // Advancing before the lookup consumes unplayable ids too, so they are not tried again.
        ++m_head;
        if (const std::optional<qsizetype> index = playableIndex(id)) {
            compact(false);
            return index;
        }
    }
    compact(true);
    return std::nullopt;
}

std::optional<qsizetype> UpNextQueue::peek(const PlayableIndex& playableIndex) const
{
    for (qsizetype i = m_head; i < m_ids.size(); ++i) {
        if (const std::optional<qsizetype> index = playableIndex(m_ids[i]))
            return index;
    }
    return std::nullopt;
}

void UpNextQueue::compact(bool force)
{
    if (m_head < 1)
        return;
    // With 10 ids, a head of 4 keeps the prefix (8 < 10) and 5 drops it.
    if (!force && m_head < kCompactionThreshold && 2 * m_head < m_ids.size())
        return;
    m_ids = m_head >= m_ids.size() ? QStringList() : m_ids.mid(m_head);
    m_head = 0;
}

void UpNextQueue::add(const QString& id)
{
    compact(true);
    m_ids.removeAll(id);
    m_ids.append(id);
}

void UpNextQueue::remove(const QString& id)
{
    compact(true);
    m_ids.removeAll(id);
}

void UpNextQueue::removeAll(const QSet<QString>& ids)
{
    compact(true);
    m_ids.removeIf([&](const QString& id) { return ids.contains(id); });
}

void UpNextQueue::clear()
{
    m_ids.clear();
    m_head = 0;
}

bool UpNextQueue::mapIDs(const QHash<QString, QString>& changes)
{
    bool changed = false;
    for (QString& id : m_ids) {
        // Each entry is looked up once: given a→b and b→c, a becomes b.
        if (const auto change = changes.constFind(id); change != changes.cend() && change.value() != id) {
            id = change.value();
            changed = true;
        }
    }
    return changed;
}

} // namespace vesk
