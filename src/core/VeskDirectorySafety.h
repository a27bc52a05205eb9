#pragma once

#include "VeskResult.h"

#include <QString>

namespace vesk {

// Makes sure that `directory` exists as a real directory beneath `root`,
// creating missing levels one at a time (mode 0755, subject to the umask)
// when `create` is set. Refuses (fileWriteInvalidFileName) a folder outside
// the root and any level that is not a real directory, a symbolic link
// included, so no write can leave the root through a link. The root itself
// is never created. A missing level without `create`, or a failed lstat or
// mkdir, is a POSIX error. Levels created before a failure stay (empty).
VeskStatus createDirectoriesWithinRoot(const QString& directory, const QString& root, bool create);
// Makes sure that `path` is a real directory, creating that one level when it
// is missing and `create` is set. Another writer creating it meanwhile is fine.
VeskStatus ensureDirectory(const QString& path, bool create);

} // namespace vesk
