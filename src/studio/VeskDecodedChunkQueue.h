#pragma once

#include "core/VeskResult.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vesk {

// Hands decoded chunks from one producer thread to one consumer thread
// through a fixed ring of buffers, so decoding runs ahead of the consumer by
// at most the ring's size and nothing is allocated after construction.
//
// The producer fills a free chunk and publishes it, and ends with finish()
// (the end of the input, or its error). The consumer takes chunks in order
// and releases each one when it is done with it. close() wakes both sides
// for good: every later wait returns nullptr.
class VeskDecodedChunkQueue {
public:
    struct Chunk {
        std::vector<float> samples;
        int frames = 0;
    };

    // Throws std::bad_alloc when the buffers cannot be had.
    VeskDecodedChunkQueue(size_t chunkCount, size_t samplesPerChunk);

    // Producer: a chunk to fill, waiting while all are in use; nullptr once
    // closed.
    Chunk* acquireFree();
    void publish();
    void finish(VeskStatus status);

    // Consumer: the next published chunk, waiting for one; nullptr once
    // closed, or after the last one when the producer has finished.
    Chunk* acquireFilled();
    void release();
    // What the producer finished with; success while it has not.
    VeskStatus finishStatus();

    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Chunk> m_chunks;
    uint64_t m_published = 0;
    uint64_t m_taken = 0;
    uint64_t m_released = 0;
    bool m_finished = false;
    bool m_closed = false;
    VeskStatus m_status;
};

} // namespace vesk
