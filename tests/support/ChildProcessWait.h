#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace vesk::test {

// The first line a child writes on `fd` (without its line feed), waiting at
// most `milliseconds` in all; what came so far when the time runs out or the
// pipe closes.
QByteArray readFirstLine(int fd, int milliseconds);

// Waits up to `milliseconds` for `pid` to exit; true once it has been reaped.
bool reapWithin(pid_t pid, int milliseconds);

} // namespace vesk::test
