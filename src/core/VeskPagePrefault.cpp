/*
 * Touches a large buffer one page step at a time, the calling thread and its helpers taking 2 MiB
 * chunks from a shared atomic counter until none are left.
 */
#include "VeskPagePrefault.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vesk::VeskPagePrefault {

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;
// Below this the faults cost less than starting the threads.
constexpr std::size_t kMinimumBytes = 8 * kChunkBytes;

} // namespace

void prefault(void* data, std::size_t bytes)
{
    if (!data || bytes < kMinimumBytes)
        return;
    // Through volatile, the compiler may not drop the stores as unused.
    auto* bytesAt = static_cast<volatile char*>(data);
    // Rounds up: 17 MiB makes 9 chunks, and the last one ends at `bytes`.
    const std::size_t chunks = (bytes + kChunkBytes - 1) / kChunkBytes;
    std::atomic<std::size_t> nextChunk{0};
    auto touch = [&] {
        for (std::size_t chunk = nextChunk++; chunk < chunks; chunk = nextChunk++) {
            const std::size_t to = std::min(bytes, (chunk + 1) * kChunkBytes);
            for (std::size_t at = chunk * kChunkBytes; at < to; at += kPageBytes)
                bytesAt[at] = 0;
        }
    };
    // The caller is one of the workers, hence the minus one. hardware_concurrency() may return 0;
    // raising it to 1 keeps the subtraction from wrapping.
    const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), chunks) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        threads.emplace_back(touch);
    // The helpers are joined when `threads` is destroyed, before the locals that `touch` refers
    // to.
    touch();
}

} // namespace vesk::VeskPagePrefault
