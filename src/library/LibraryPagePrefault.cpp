/*
 * Writes a zero at every 4096th byte of a large buffer, spread over parallel parts, so the page
 * faults happen here. This overwrites content, so call it before filling the buffer.
 */
#include "LibraryPagePrefault.h"

#include "LibraryParallelRange.h"

#include <algorithm>
#include <cstdint>

namespace vesk::LibraryPagePrefault {

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;
// Below this the faults cost less than handing the work out.
constexpr std::size_t kMinimumBytes = 8 * kChunkBytes;

} // namespace

void prefault(void* data, std::size_t bytes)
{
    if (!data || bytes < kMinimumBytes)
        return;
    // Volatile keeps the compiler from dropping the writes.
    auto* bytesAt = static_cast<volatile char*>(data);
    // Rounded up: 17 MiB gives 9 chunks, the last ending at `bytes`.
    const auto chunks = static_cast<qsizetype>((bytes + kChunkBytes - 1) / kChunkBytes);
    LibraryParallelRange::forEachPart(chunks, 1, [=](qsizetype begin, qsizetype end) {
        for (qsizetype chunk = begin; chunk < end; ++chunk) {
            const std::size_t from = static_cast<std::size_t>(chunk) * kChunkBytes;
            const std::size_t to = std::min(bytes, from + kChunkBytes);
            for (std::size_t at = from; at < to; at += kPageBytes)
                bytesAt[at] = 0;
        }
    });
}

} // namespace vesk::LibraryPagePrefault
