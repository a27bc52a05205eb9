#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vesk {

// Which of the store's records changed since a given moment. Every change
// of the record list stamps the positions it touched with a rising number;
// a reader keeps the newest stamp it has seen and looks again only at the
// records stamped after it, instead of at a quarter of a million records
// after each play. Main thread.
class LibraryRecordChanges {
public:
    // The newest stamp handed out.
    quint64 stamp() const { return m_clock; }
    qsizetype size() const { return static_cast<qsizetype>(m_stamps.size()); }

    // The list was made anew with `count` records (a load).
    void reset(qsizetype count);
    // The record at `position` changed, or was added there at the end.
    void touch(qsizetype position);
    // The list now holds `count` records; those from `from` on moved (a
    // record before them was removed) or are new.
    void shift(qsizetype from, qsizetype count);

    // The positions stamped after `since`, ascending; none when the list
    // was made anew since then (every record must be looked at).
    std::optional<std::vector<qsizetype>> changedSince(quint64 since) const;

private:
    std::vector<quint64> m_stamps;
    quint64 m_clock = 0;
    quint64 m_madeAt = 0;
};

} // namespace vesk
