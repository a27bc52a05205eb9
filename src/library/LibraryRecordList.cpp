/*
 * Builds, edits and compares a record list cut into blocks. Every block but the last is full, so a
 * position splits into block number and offset by a shift and a mask; append, removePositions and
 * truncate all keep this true. Filling or detaching on several threads first makes the list of
 * blocks this list's own on the calling thread, and then gives each thread blocks of its own.
 */
#include "LibraryRecordList.h"

#include "LibraryParallelRange.h"

#include <algorithm>

namespace vesk {

LibraryRecordList::LibraryRecordList(const QList<LibraryTrackRecord>& records)
{
    // Rounds up: 2500 records need (2500 + 1023) / 1024 = 3 blocks, the last holding 452.
    m_blocks.reserve((records.size() + kBlockSize - 1) / kBlockSize);
    for (qsizetype begin = 0; begin < records.size(); begin += kBlockSize)
        m_blocks.append(records.mid(begin, kBlockSize));
    m_size = records.size();
}

LibraryRecordList::LibraryRecordList(QList<LibraryTrackRecord>&& records)
{
    // Walking a shared list for writing would first copy all its records, so the blocks are cut
    // from it unchanged. The as_const picks the copying constructor; without it this one would
    // call itself.
    if (!records.isDetached()) {
        *this = LibraryRecordList(std::as_const(records));
        return;
    }
    m_blocks.reserve((records.size() + kBlockSize - 1) / kBlockSize);
    for (LibraryTrackRecord& record : records)
        append(std::move(record));
    records.clear();
}

LibraryRecordList LibraryRecordList::ofEmptyRecords(qsizetype count)
{
    LibraryRecordList list;
    if (count <= 0)
        return list;
    const qsizetype blocks = (count + kBlockSize - 1) / kBlockSize;
    list.m_blocks.resize(blocks);
    Block* made = list.m_blocks.data();
    // Making a record writes each page of its block: the pages are mapped
    // on all cores at once.
    LibraryParallelRange::forEachPart(blocks, 4, [made, count](qsizetype begin, qsizetype end) {
        for (qsizetype b = begin; b < end; ++b) {
            made[b].reserve(kBlockSize);
            // The last block takes what is left: of 2500 records, block 2 gets 2500 - 2048 = 452.
            // The full reserve leaves room for later appends.
            made[b].resize(std::min(kBlockSize, count - b * kBlockSize));
        }
    });
    list.m_size = count;
    return list;
}

void LibraryRecordList::detachAll()
{
    std::vector<qint64> firsts;
    firsts.reserve(size_t(m_blocks.size()));
    // One position stands for its whole block: 0, 1024, 2048 and so on.
    for (qsizetype b = 0; b < m_blocks.size(); ++b)
        firsts.push_back(b * kBlockSize);
    detachBlocksOf(firsts);
}

void LibraryRecordList::detachBlocksOf(const std::vector<qint64>& positions)
{
    // The list of blocks is made this list's own first: while another list
    // shares it, its blocks are that list's too, whatever their counts say.
    Block* blocks = m_blocks.data();
    std::vector<qsizetype> shared;
    std::vector<char> seen(size_t(m_blocks.size()), 0);
    for (const qint64 p : positions) {
        if (p < 0 || p >= m_size)
            continue;
        const qsizetype b = qsizetype(p >> kBlockShift);
        // Each block is tested once and listed at most once, so no two threads detach the same
        // one.
        if (seen[size_t(b)] == 0 && !blocks[b].isDetached())
            shared.push_back(b);
        seen[size_t(b)] = 1;
    }
    LibraryParallelRange::forEachPart(qsizetype(shared.size()), 4, [blocks, &shared](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            blocks[shared[size_t(i)]].detach();
    });
}

LibraryRecordList::LibraryRecordList(std::initializer_list<LibraryTrackRecord> records)
{
    for (const LibraryTrackRecord& record : records)
        append(record);
}

void LibraryRecordList::append(LibraryTrackRecord record)
{
    // A size that is a multiple of 1024 means that there is no block yet or the last is full: at
    // 2048 a third block is begun, at 2049 the offset is 1 and the record joins it.
    if ((m_size & (kBlockSize - 1)) == 0) {
        Block block;
        block.reserve(kBlockSize);
        m_blocks.append(std::move(block));
    }
    m_blocks.last().append(std::move(record));
    ++m_size;
}

void LibraryRecordList::removePositions(const std::vector<qsizetype>& positions)
{
    if (positions.empty())
        return;
    const qsizetype first = positions.front();
    // The blocks before the first removed record stay shared as they are;
    // the rest is laid out again.
    const qsizetype keptBlocks = first >> kBlockShift;
    QList<Block> rest = m_blocks.mid(keptBlocks);
    // Dropping these blocks here leaves `rest` as this list's only hold on them, so isDetached
    // below tells of other lists alone.
    m_blocks.resize(keptBlocks);
    m_size = keptBlocks * kBlockSize;
    auto removed = positions.cbegin();
    qsizetype index = keptBlocks * kBlockSize;
    for (Block& block : rest) {
        // A block no other list shares gives its records up rather than
        // copying them.
        const bool own = block.isDetached();
        for (qsizetype i = 0; i < block.size(); ++i, ++index) {
            // Index and `removed` move forward together, which is why the positions must ascend
            // without repeats.
            if (removed != positions.cend() && *removed == index) {
                ++removed;
                continue;
            }
            if (own)
                append(std::move(block[i]));
            else
                append(std::as_const(block)[i]);
        }
    }
}

void LibraryRecordList::clear()
{
    m_blocks.clear();
    m_size = 0;
}

void LibraryRecordList::truncate(qsizetype count)
{
    if (count >= m_size)
        return;
    const qsizetype blocks = (count + kBlockSize - 1) / kBlockSize;
    m_blocks.resize(blocks);
    // A count of 2048 ends on a full block, where the mask gives 0 and resizing would empty it. A
    // count of 2500 cuts the third block to 452.
    if (blocks > 0 && (count & (kBlockSize - 1)) != 0)
        m_blocks.last().resize(count & (kBlockSize - 1));
    m_size = count;
}

QList<LibraryTrackRecord> LibraryRecordList::toList() const
{
    QList<LibraryTrackRecord> records;
    records.reserve(m_size);
    for (const Block& block : m_blocks)
        records.append(block);
    return records;
}

bool operator==(const LibraryRecordList& a, const LibraryRecordList& b)
{
    // Equal sizes are cut into blocks alike, so comparing block by block compares record by
    // record.
    return a.m_size == b.m_size && a.m_blocks == b.m_blocks;
}

bool operator==(const LibraryRecordList& a, const QList<LibraryTrackRecord>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.cbegin());
}

} // namespace vesk
