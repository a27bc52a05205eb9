#pragma once

#include "core/VeskResult.h"

#include <QString>

namespace vesk {

// How large a staged export file must be.
struct ExportSizeRule {
    qint64 maximumBytes = 0;   // larger: fileWriteOutOfSpace
    qint64 exactBytes = -1;    // when set, any other size fails
};

// Commits a staged playlist file or media copy (in the destination's
// folder) to its allocated name under the process-wide write lock: flushed,
// size-checked, then linked to a name that must not exist (where the file
// system has no links, an exclusive copy), and the folder flushed. An
// existing destination fails with fileWriteFileExists and is left alone.
VeskStatus commitExportedFile(const QString& staged, const QString& destination, const ExportSizeRule& rule);

// Copies the open regular file `source` (from its start, `size` bytes) into
// the new file `staged`, observing cancellation between blocks. The copy must
// have exactly `size` bytes.
VeskStatus copyOpenFile(int source, qint64 size, const QString& staged);

} // namespace vesk
