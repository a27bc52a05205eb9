#pragma once

#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"

#include <QList>

#include <compare>
#include <cstddef>
#include <iterator>

namespace vesk {

// Some of the library's records, in a given order, as they were when the
// view was made: it shares the store's record list (shared in blocks, so
// making a view copies no record) and keeps the chosen positions. A later
// change of the library does not reach the view; the store copies the
// blocks it writes while a view of them is held.
class LibraryTrackRecordView {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LibraryTrackRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const LibraryTrackRecord*;
        using reference = const LibraryTrackRecord&;

        const_iterator() = default;
        const_iterator(LibraryRecordList::const_iterator records, const qint64* position)
            : m_records(records)
            , m_position(position)
        {
        }

        reference operator*() const { return m_records[*m_position]; }
        pointer operator->() const { return &m_records[*m_position]; }
        reference operator[](difference_type n) const { return m_records[m_position[n]]; }
        const_iterator& operator++() { ++m_position; return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++m_position; return before; }
        const_iterator& operator--() { --m_position; return *this; }
        const_iterator operator--(int) { const_iterator before = *this; --m_position; return before; }
        const_iterator& operator+=(difference_type n) { m_position += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_position -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return a.m_position - b.m_position;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_position == b.m_position; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_position <=> b.m_position;
        }

    private:
        LibraryRecordList::const_iterator m_records;
        const qint64* m_position = nullptr;
    };
    using iterator = const_iterator;
    using value_type = LibraryTrackRecord;
    using size_type = qsizetype;

    LibraryTrackRecordView() = default;
    // Every position must name a record of `records`.
    LibraryTrackRecordView(LibraryRecordList records, QList<qint64> positions)
        : m_records(std::move(records))
        , m_positions(std::move(positions))
    {
    }

    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    const LibraryTrackRecord& at(qsizetype i) const { return m_records.at(m_positions.at(i)); }
    const LibraryTrackRecord& operator[](qsizetype i) const { return at(i); }
    const_iterator begin() const { return {m_records.begin(), m_positions.constData()}; }
    const_iterator end() const { return {m_records.begin(), m_positions.constData() + m_positions.size()}; }
    // Where each record stands in the library's list the view was made from.
    const QList<qint64>& positions() const { return m_positions; }
    // That list.
    const LibraryRecordList& records() const { return m_records; }
    // Copies of the records, for a caller that needs a list of its own.
    QList<LibraryTrackRecord> toList() const;

private:
    LibraryRecordList m_records;
    QList<qint64> m_positions;
};

} // namespace vesk
