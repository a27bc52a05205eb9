#pragma once

#include <QtGlobal>

#include <functional>

namespace vesk {

// Splits long walks over the library's records across the machine's cores.
namespace LibraryParallelRange {

// Runs `work(begin, end)` over consecutive parts of [0, count), each of at
// least `minimumPart` items, on up to one thread per core; the calling thread
// takes a part too, and the call returns when every part is done. `work` must
// only write what belongs to its own part. A call made from inside a part
// runs its whole range on that thread.
void forEachPart(qsizetype count, qsizetype minimumPart, const std::function<void(qsizetype, qsizetype)>& work);

} // namespace LibraryParallelRange

} // namespace vesk
