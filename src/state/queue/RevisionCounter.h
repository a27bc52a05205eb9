#pragma once

#include <QtGlobal>

#include <limits>

namespace vesk {

// The value after `revision` for the revision counters of the queue and its
// views: one more, and 0 after the largest value, so a counter never goes
// negative however long the program runs.
constexpr qint64 nextRevision(qint64 revision)
{
    return revision >= std::numeric_limits<qint64>::max() ? 0 : revision + 1;
}

} // namespace vesk
