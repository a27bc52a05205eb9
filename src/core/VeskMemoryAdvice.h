#pragma once

#include <cstddef>

namespace vesk {

// Asks the kernel to back a large buffer with huge pages before it is
// filled. A 250,000-record library file is over a hundred megabytes;
// faulting such buffers in 4 KiB pages costs more than reading and parsing
// them on virtual machines whose page faults are slow. Only advice: nothing changes when the kernel
// declines.
void adviseHugePages(const void* data, std::size_t bytes);
// Gives the whole pages inside a buffer back to the system: a reader that
// has taken what it needs from a large buffer it owns need not keep it
// resident until the buffer is freed. Those pages read as zeros afterwards.
void releasePages(const void* data, std::size_t bytes);
// Hands the memory the process has freed but still holds (in the middle of
// its heaps, where freeing alone does not return it) back to the system:
// after work that made and dropped hundreds of MB on several threads.
void returnFreedMemory();
// The same on a pool thread a moment from now, once for every call made
// until then: work aside frees its memory on the threads that made it, in
// their own heaps, which keep it until it is handed back. A hand-back after
// hundreds of MB were freed takes a tenth of a second or more, so it is not
// made on the main thread, nor once per free. Main thread.
void returnFreedMemorySoon();

} // namespace vesk
