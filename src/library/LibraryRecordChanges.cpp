#include "LibraryRecordChanges.h"

#include <algorithm>

namespace vesk {

void LibraryRecordChanges::reset(qsizetype count)
{
    m_madeAt = ++m_clock;
    m_stamps.assign(static_cast<size_t>(std::max<qsizetype>(0, count)), m_clock);
}

void LibraryRecordChanges::touch(qsizetype position)
{
    if (position < 0)
        return;
    const auto slot = static_cast<size_t>(position);
    if (slot >= m_stamps.size())
        m_stamps.resize(slot + 1, 0);
    m_stamps[slot] = ++m_clock;
}

void LibraryRecordChanges::shift(qsizetype from, qsizetype count)
{
    const auto size = static_cast<size_t>(std::max<qsizetype>(0, count));
    m_stamps.resize(size, 0);
    ++m_clock;
    for (auto slot = static_cast<size_t>(std::max<qsizetype>(0, from)); slot < size; ++slot)
        m_stamps[slot] = m_clock;
}

std::optional<std::vector<qsizetype>> LibraryRecordChanges::changedSince(quint64 since) const
{
    if (since < m_madeAt)
        return std::nullopt;
    std::vector<qsizetype> changed;
    if (since == m_clock)
        return changed;
    for (size_t slot = 0; slot < m_stamps.size(); ++slot) {
        if (m_stamps[slot] > since)
            changed.push_back(static_cast<qsizetype>(slot));
    }
    return changed;
}

} // namespace vesk
