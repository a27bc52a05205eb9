#pragma once

#include "VeskResult.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Thin POSIX helpers shared by the persistence files: each repeats its call
// while it fails with EINTR and nothing else.
namespace vesk::posixcalls {

QByteArray nativePath(const QString& path);

// stat(2); returns 0, or -1 with errno set.
int statPath(const QString& path, struct stat& status);
// open(2); returns the descriptor or -1 with errno set.
int openFile(const QString& path, int flags, mode_t mode = 0);
// close(2) once (a close interrupted by a signal has still closed the
// descriptor on Linux, so it is never repeated); returns 0 or errno.
int closeFile(int descriptor);
// fsync(2); returns 0 or errno.
int syncDescriptor(int descriptor, const QString& pathForFaults);
// Writes all `length` bytes; a write error is a POSIX error, a write that
// reports 0 bytes is fileWriteUnknown.
VeskStatus writeAll(int descriptor, const char* bytes, std::size_t length, const QString& path);
// read(2); returns the count or -1 with errno set.
ssize_t readSome(int descriptor, char* buffer, std::size_t length);

} // namespace vesk::posixcalls
