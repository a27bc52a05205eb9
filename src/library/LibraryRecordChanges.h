#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vesk {

// Which of the store's records changed since a given moment. Every change
// of the record list is noted with a rising stamp: the positions it touched,
// or the positions it removed. A reader keeps the newest stamp it has seen
// and looks again only at what was noted after it, instead of at a quarter
// of a million records after each play: the cost of an answer grows with
// the changes since, not with the library. Main thread.
class LibraryRecordChanges {
public:
    // What changed between a reader's stamp and now.
    struct Delta {
        // The number of records then.
        qsizetype countBefore = 0;
        // Positions then of the records removed since, ascending.
        std::vector<qsizetype> removed;
        // Positions now of the records changed or added since, ascending.
        std::vector<qsizetype> changed;
        // The position then of each of `changed`; -1 for one added since.
        std::vector<qsizetype> previous;

        bool isEmpty() const { return removed.empty() && changed.empty(); }
        // Whether every record kept its position (none removed).
        bool keepsPositions() const { return removed.empty(); }
        // Brings a list of positions then to now: the removed ones leave
        // it, the others move up. Whether any left.
        bool follow(QList<qint64>& positions) const;
    };

    // The newest stamp handed out.
    quint64 stamp() const { return m_clock; }
    qsizetype size() const { return m_count; }

    // The list was made anew with `count` records (a load).
    void reset(qsizetype count);
    // The record at `position` changed, or was added there at the end.
    void touch(qsizetype position);
    // The records at these positions (ascending, distinct) were removed;
    // those after them moved up.
    void remove(const std::vector<qsizetype>& positions);

    // What changed after `since`; none when the list was made anew since
    // then, or when the notes reaching back that far were let go (every
    // record must be looked at).
    std::optional<Delta> changesSince(quint64 since) const;
    // The same, or none as soon as more than `most` records are found
    // changed or removed: a caller that follows only so many changes stops
    // looking at a change of every record early.
    std::optional<Delta> changesSince(quint64 since, qsizetype most) const;
    // The positions now whose record may differ from the one there at
    // `since`, ascending: the changed ones and, after a removal, every one
    // from the first removed on; none as for changesSince.
    std::optional<std::vector<qsizetype>> changedSince(quint64 since) const;

private:
    // Small, as a batch edit of every record notes each of them: the
    // library never holds 2^31 records.
    struct Note {
        quint64 stamp;
        // The position touched, or (~position) removed.
        qint32 position;
        // The number of records once noted.
        qint32 count;

        bool isRemoval() const { return position < 0; }
        qsizetype at() const { return position < 0 ? ~position : position; }
    };

    // Lets go of the older notes once they outnumber the records a few
    // times over: a reader that far behind looks at every record anyway.
    void trim();

    std::vector<Note> m_notes;
    qsizetype m_count = 0;
    quint64 m_clock = 0;
    // The stamp from which on the notes are kept, and the number of
    // records at that stamp.
    quint64 m_notedFrom = 0;
    qsizetype m_countAtNotedFrom = 0;
};

} // namespace vesk
