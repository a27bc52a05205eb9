#include "LibraryRecordChanges.h"

#include <algorithm>
#include <iterator>

namespace vesk {

namespace {

// Each of `positions` (ascending), a position in a list from which the
// records at `removed` (ascending) were taken out, as a position in the list
// before: the position-th one not taken out.
template <typename Each>
void positionsBefore(const std::vector<qsizetype>& positions, const std::vector<qsizetype>& removed, Each each)
{
    size_t taken = 0;
    for (const qsizetype p : positions) {
        while (taken < removed.size() && removed[taken] <= p + qsizetype(taken))
            ++taken;
        each(p + qsizetype(taken));
    }
}

} // namespace

bool LibraryRecordChanges::Delta::follow(QList<qint64>& positions) const
{
    if (removed.empty())
        return false;
    const qsizetype count = positions.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 p = positions.at(i);
        const auto at = std::lower_bound(removed.cbegin(), removed.cend(), qsizetype(p));
        if (at != removed.cend() && *at == p)
            continue;
        positions[kept++] = p - (at - removed.cbegin());
    }
    positions.resize(kept);
    return kept != count;
}

void LibraryRecordChanges::reset(qsizetype count)
{
    m_notedFrom = ++m_clock;
    m_count = std::max<qsizetype>(0, count);
    m_countAtNotedFrom = m_count;
    m_notes.clear();
}

void LibraryRecordChanges::touch(qsizetype position)
{
    if (position < 0)
        return;
    m_count = std::max(m_count, position + 1);
    m_notes.push_back({++m_clock, qint32(position), qint32(m_count)});
    trim();
}

void LibraryRecordChanges::remove(const std::vector<qsizetype>& positions)
{
    const auto valid = std::partition_point(
        positions.cbegin(), positions.cend(), [this](qsizetype p) { return p < m_count; });
    const auto first = std::partition_point(positions.cbegin(), valid, [](qsizetype p) { return p < 0; });
    if (first == valid)
        return;
    m_count -= valid - first;
    ++m_clock;
    for (auto p = first; p != valid; ++p)
        m_notes.push_back({m_clock, ~qint32(*p), qint32(m_count)});
    trim();
}

void LibraryRecordChanges::trim()
{
    if (qsizetype(m_notes.size()) <= m_count + 65536)
        return;
    // The older half goes, a removal's notes (one stamp) all together.
    const quint64 cut = m_notes[m_notes.size() / 2].stamp;
    const auto kept = std::upper_bound(m_notes.cbegin(), m_notes.cend(), cut,
        [](quint64 stamp, const Note& note) { return stamp < note.stamp; });
    m_notedFrom = cut;
    m_countAtNotedFrom = std::prev(kept)->count;
    m_notes.erase(m_notes.cbegin(), kept);
}

std::optional<LibraryRecordChanges::Delta> LibraryRecordChanges::changesSince(quint64 since) const
{
    return changesSince(since, -1);
}

std::optional<LibraryRecordChanges::Delta> LibraryRecordChanges::changesSince(quint64 since, qsizetype most) const
{
    if (since < m_notedFrom)
        return std::nullopt;
    const auto start = std::upper_bound(m_notes.cbegin(), m_notes.cend(), since,
        [](quint64 stamp, const Note& note) { return stamp < note.stamp; });
    Delta delta;
    delta.countBefore = start == m_notes.cbegin() ? m_countAtNotedFrom : std::prev(start)->count;
    // The notes played forward: the changed positions as they are at each
    // note, those removed as they were at `since`. A record added since
    // lies beyond every record there was, so that its position then comes
    // out at or past the count then.
    std::vector<qsizetype>& changed = delta.changed;
    std::vector<qsizetype>& removed = delta.removed;
    const auto settle = [&changed] {
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    };
    std::vector<qsizetype> taken;
    std::vector<qsizetype> merged;
    // Past `most` the notes looked at are settled, and the look stops when
    // they still name too many records.
    const auto tooMany = [&] {
        if (most < 0 || qsizetype(changed.size() + removed.size()) <= most)
            return false;
        settle();
        return qsizetype(changed.size() + removed.size()) > most;
    };
    for (auto note = start; note != m_notes.cend();) {
        if (!note->isRemoval()) {
            changed.push_back(note->at());
            ++note;
            if (most >= 0 && qsizetype(changed.size()) > 2 * most + 64 && tooMany())
                return std::nullopt;
            continue;
        }
        taken.clear();
        for (const quint64 stamp = note->stamp; note != m_notes.cend() && note->stamp == stamp; ++note)
            taken.push_back(note->at());
        settle();
        // Changed records taken out are forgotten; those after them move up.
        size_t t = 0;
        size_t kept = 0;
        for (const qsizetype p : changed) {
            while (t < taken.size() && taken[t] < p)
                ++t;
            if (t < taken.size() && taken[t] == p)
                continue;
            changed[kept++] = p - qsizetype(t);
        }
        changed.resize(kept);
        merged.clear();
        positionsBefore(taken, removed, [&](qsizetype then) {
            if (then < delta.countBefore)
                merged.push_back(then);
        });
        const size_t middle = removed.size();
        removed.insert(removed.end(), merged.cbegin(), merged.cend());
        std::inplace_merge(removed.begin(), removed.begin() + qsizetype(middle), removed.end());
    }
    settle();
    if (tooMany())
        return std::nullopt;
    delta.previous.reserve(changed.size());
    positionsBefore(changed, removed,
        [&](qsizetype then) { delta.previous.push_back(then < delta.countBefore ? then : -1); });
    return delta;
}

std::optional<std::vector<qsizetype>> LibraryRecordChanges::changedSince(quint64 since) const
{
    std::optional<Delta> delta = changesSince(since);
    if (!delta)
        return std::nullopt;
    if (delta->removed.empty())
        return std::move(delta->changed);
    // Every record from the first removed one on moved up.
    const qsizetype first = delta->removed.front();
    std::vector<qsizetype> positions;
    for (const qsizetype p : delta->changed) {
        if (p >= first)
            break;
        positions.push_back(p);
    }
    for (qsizetype p = first; p < m_count; ++p)
        positions.push_back(p);
    return positions;
}

} // namespace vesk
