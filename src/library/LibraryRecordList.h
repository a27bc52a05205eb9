#pragma once

#include "LibraryTrackRecord.h"

#include <QList>

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace vesk {

// The library's records in their order, held in blocks of 1024 that are
// shared between copies and copied only where they change. A copy of the
// whole list (a save's snapshot, a window's rows, a pool task's input)
// costs a few hundred pointers; the next change then copies the one block
// it writes, not a quarter of a million records, and an append never moves
// the records before it. Reads and iteration are as a QList's.
class LibraryRecordList {
public:
    static constexpr int kBlockShift = 10;
    static constexpr qsizetype kBlockSize = qsizetype(1) << kBlockShift;
    using Block = QList<LibraryTrackRecord>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LibraryTrackRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const LibraryTrackRecord*;
        using reference = const LibraryTrackRecord&;

        const_iterator() = default;
        const_iterator(const Block* blocks, qsizetype index)
            : m_blocks(blocks)
            , m_index(index)
        {
        }

        reference operator*() const { return record(m_index); }
        pointer operator->() const { return &record(m_index); }
        reference operator[](difference_type n) const { return record(m_index + n); }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++m_index; return before; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator before = *this; --m_index; return before; }
        const_iterator& operator+=(difference_type n) { m_index += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_index -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        const LibraryTrackRecord& record(qsizetype index) const
        {
            return m_blocks[index >> kBlockShift].constData()[index & (kBlockSize - 1)];
        }

        const Block* m_blocks = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = LibraryTrackRecord;
    using size_type = qsizetype;

    LibraryRecordList() = default;
    // Takes the records of a list (its blocks are made once, here).
    explicit LibraryRecordList(const QList<LibraryTrackRecord>& records);
    explicit LibraryRecordList(QList<LibraryTrackRecord>&& records);
    LibraryRecordList(std::initializer_list<LibraryTrackRecord> records);
    LibraryRecordList(const LibraryRecordList&) = default;
    LibraryRecordList& operator=(const LibraryRecordList&) = default;
    // A list moved from is empty.
    LibraryRecordList(LibraryRecordList&& other) noexcept
        : m_blocks(std::move(other.m_blocks))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    LibraryRecordList& operator=(LibraryRecordList&& other) noexcept
    {
        m_blocks = std::move(other.m_blocks);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }
    // `count` empty records, their blocks made on all cores and each this
    // list's own: a reader fills them in place through writableAt, so the
    // records are never made in one list and moved into blocks after.
    static LibraryRecordList ofEmptyRecords(qsizetype count);

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool empty() const { return m_size == 0; }
    const LibraryTrackRecord& at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_blocks.at(i >> kBlockShift).at(i & (kBlockSize - 1));
    }
    const LibraryTrackRecord& operator[](qsizetype i) const { return at(i); }
    const LibraryTrackRecord& first() const { return at(0); }
    const LibraryTrackRecord& last() const { return at(m_size - 1); }
    const LibraryTrackRecord& constFirst() const { return first(); }
    const LibraryTrackRecord& constLast() const { return last(); }
    const_iterator begin() const { return {m_blocks.constData(), 0}; }
    const_iterator end() const { return {m_blocks.constData(), m_size}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // Whether the two lists are one: neither changed since one was copied
    // from the other.
    bool sharesBlocksWith(const LibraryRecordList& other) const
    {
        return m_size == other.m_size && m_blocks.constData() == other.m_blocks.constData();
    }

    // The record at `i`, for writing: copies its block first only while
    // another list shares it.
    LibraryTrackRecord& mutableAt(qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_blocks[i >> kBlockShift][i & (kBlockSize - 1)];
    }
    // Makes every block this list's own (copying those shared), so that
    // writableAt may then be called from several threads at once, each on
    // records of its own.
    void detachAll();
    // The same for the blocks holding the records at `positions` (any
    // order; negative ones are passed over). The blocks shared are copied on
    // all cores: a batch edit of a few thousand records spread over a
    // library touches every block of it.
    void detachBlocksOf(const std::vector<qint64>& positions);
    LibraryTrackRecord& writableAt(qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return const_cast<LibraryTrackRecord&>(m_blocks.at(i >> kBlockShift).at(i & (kBlockSize - 1)));
    }
    void append(LibraryTrackRecord record);
    // Removes the records at `positions` (ascending, no repeats); the later
    // records move up, so their blocks are made again.
    void removePositions(const std::vector<qsizetype>& positions);
    void removeAt(qsizetype i) { removePositions({i}); }
    void clear();
    // Keeps the first `count` records.
    void truncate(qsizetype count);

    // Copies of the records as one list, for a reader that needs one (off
    // the main thread where the library is large).
    QList<LibraryTrackRecord> toList() const;

    friend bool operator==(const LibraryRecordList& a, const LibraryRecordList& b);
    friend bool operator==(const LibraryRecordList& a, const QList<LibraryTrackRecord>& b);
    friend bool operator==(const QList<LibraryTrackRecord>& a, const LibraryRecordList& b) { return b == a; }

private:
    QList<Block> m_blocks;
    qsizetype m_size = 0;
};

} // namespace vesk
