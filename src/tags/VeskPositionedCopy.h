#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <limits>

namespace vesk {

class VeskSourceFile;

// Copies the bytes of `source` from `from` up to `to` (by default to its end)
// onto `destination` in chunks, with positioned reads that leave the source's
// file position alone, observing the task's cancellation after each chunk.
// Returns the position where the copy stopped: `to`, or the end of the source
// when that comes first. The caller decides what a short source means.
VeskResult<qint64> copyPositioned(const VeskSourceFile& source, qint64 from, int destination,
    const QString& destinationPath, qint64 to = std::numeric_limits<qint64>::max());

} // namespace vesk
