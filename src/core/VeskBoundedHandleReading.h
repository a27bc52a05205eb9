#pragma once

#include "VeskResult.h"

#include <QByteArray>

namespace vesk {

// Reads from an open descriptor, positioned where reading starts, at most
// `count` bytes (fewer only at the end of the file); the position advances by
// the bytes returned. `limit` is the caller's bound for a count that may come
// from the file itself: a negative count or limit, or a count above the
// limit, is refused (fileReadTooLarge) before any memory is reserved. The
// current task's cancellation is observed before each read.
VeskResult<QByteArray> readBytes(int descriptor, qint64 count, qint64 limit);
// As `readBytes`, but exactly `count` bytes or a VeskFileHandleIOError.
VeskResult<QByteArray> readExactBytes(int descriptor, qint64 count, qint64 limit);

} // namespace vesk
