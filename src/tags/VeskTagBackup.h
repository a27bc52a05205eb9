#pragma once

#include "core/VeskResult.h"

#include <QDateTime>
#include <QString>

namespace vesk {

class VeskSourceFile;

// Keeps a dated copy of a file before its tags are rewritten, in the folder
// ".Vesk Tag Backups" beside it: "<name>-<UTC stamp>[-<n>].<ext>". The copy
// is read from `source` (the file the write checked, opened without
// following a link), written to a hidden ".vesk-tag-backup-<UUID>" file,
// synced, required to have exactly the source's size while the source is
// still unchanged, and only then linked under its final name, never over an
// existing backup. Returns the backup's path.
VeskResult<QString> backupOriginal(const VeskSourceFile& source, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The backup's name for `fileName` at `now` with the candidate number
// `attempt` (1 for the first), cut so that it fits in 255 UTF-8 bytes.
QString tagBackupName(const QString& fileName, const QDateTime& now, int attempt);

inline constexpr const char* kTagBackupFolderName = ".Vesk Tag Backups";

} // namespace vesk
