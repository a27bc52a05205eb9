#include "VeskMemoryAdvice.h"

#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vesk {

namespace {
constexpr std::uintptr_t kHugePageBytes = 2 * 1024 * 1024;
// Long enough for what a pool task lets go at the end of a piece of work to
// be freed first, and for the frees of a few pieces to go back at once.
constexpr int kReturnDelayMilliseconds = 1000;
bool returnPending = false;
}

void adviseHugePages(const void* data, std::size_t bytes)
{
    if (!data || bytes < 2 * kHugePageBytes)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePageBytes - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void releasePages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (!data || page == 0 || bytes < page)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void returnFreedMemory()
{
    ::malloc_trim(0);
}

void returnFreedMemorySoon()
{
    if (returnPending)
        return;
    returnPending = true;
    QTimer::singleShot(kReturnDelayMilliseconds, [] {
        returnPending = false;
        QThreadPool::globalInstance()->start([] { returnFreedMemory(); });
    });
}

} // namespace vesk
