/*
 * Passes chunks round a ring by counting how many were published, taken and released; the counters
 * only grow, and a count modulo the ring's size gives the slot. One mutex guards them and the end
 * flags, and publishing, releasing, finishing and closing wake both sides.
 */
#include "VeskDecodedChunkQueue.h"

namespace vesk {

VeskDecodedChunkQueue::VeskDecodedChunkQueue(size_t chunkCount, size_t samplesPerChunk)
    : m_chunks(chunkCount)
{
    for (Chunk& chunk : m_chunks)
        chunk.samples.resize(samplesPerChunk);
}

VeskDecodedChunkQueue::Chunk* VeskDecodedChunkQueue::acquireFree()
{
    std::unique_lock lock(m_mutex);
    // A slot is free again once released, not once taken: with 3 chunks, 5 published and 2
    // released, the producer waits.
    m_changed.wait(lock, [this] { return m_closed || m_published - m_released < m_chunks.size(); });
    return m_closed ? nullptr : &m_chunks[m_published % m_chunks.size()];
}

void VeskDecodedChunkQueue::publish()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_published;
    }
    m_changed.notify_all();
}

void VeskDecodedChunkQueue::finish(VeskStatus status)
{
    {
        std::lock_guard lock(m_mutex);
        m_status = std::move(status);
        m_finished = true;
    }
    m_changed.notify_all();
}

VeskDecodedChunkQueue::Chunk* VeskDecodedChunkQueue::acquireFilled()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_closed || m_finished || m_taken < m_published; });
    // After finish() the chunks still queued are handed out first; close() ends the wait even with
    // chunks left.
    if (m_closed || m_taken == m_published)
        return nullptr;
    return &m_chunks[m_taken++ % m_chunks.size()];
}

void VeskDecodedChunkQueue::release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
    }
    m_changed.notify_all();
}

VeskStatus VeskDecodedChunkQueue::finishStatus()
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void VeskDecodedChunkQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

} // namespace vesk
