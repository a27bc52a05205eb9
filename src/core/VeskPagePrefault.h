#pragma once

#include <cstddef>

namespace vesk {

// Makes the kernel map the pages of a fresh, still unused buffer on all
// cores at once, by writing a zero into each page. Mapping a large buffer
// costs more than filling it where page faults are slow (virtual machines),
// and the faults of one thread run one after another. Only for memory that
// holds no objects yet (a list's reserved room before its elements are made,
// a read buffer before the read). Small buffers are left to fault as used.
namespace VeskPagePrefault {

void prefault(void* data, std::size_t bytes);

} // namespace VeskPagePrefault

} // namespace vesk
