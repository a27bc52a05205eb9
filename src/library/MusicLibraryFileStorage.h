#pragma once

#include <core/VeskResult.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// PERSISTENCE SEAM. Every disk access of the library file and of its JSON
// export goes through these few functions, and nothing else in the library
// touches the disk. They stand in for the shared crash-safe persistence
// layer until it is available to the library; when it is, switch them over:
//   readCandidate         -> VeskPersistenceCandidateSequence (bounded read)
//   write                 -> VeskAtomicPersistence::write
//   restorePrimary        -> VeskAtomicPersistence::moveCorruptFileAside under
//                            its write lock, then VeskAtomicPersistence::restorePrimary
//   setAside              -> VeskAtomicPersistence::moveCorruptFileAside under
//                            its write lock
//   writeExport           -> VeskAtomicPersistence::writeStreamedData
// Until then: reads refuse links and non-regular files and stay within the
// byte limit; writes stage a file in the destination's folder, fsync it,
// keep the previous file as the hidden ".<name>.backup" (a hard link),
// rename the staged file into place and fsync the folder. A failed fsync is
// a failed write.
namespace MusicLibraryFileStorage {

// "." + name + ".backup" beside `primary`.
QString backupPath(const QString& primary);

// The whole content of a regular file (not a link) of 1 to `maximumBytes`
// bytes, with spare capacity after it for the JSON reader's padding; nothing
// for anything else.
std::optional<QByteArray> readCandidate(const QString& path, qint64 maximumBytes);

// Whether anything (a file, a link, a folder) is at `path`.
bool entryExists(const QString& path);

// Replaces `path` with `data` crash-safely. The folder is created when
// missing. Fails without touching anything when `data` is empty or over
// `maximumBytes`, and when `path` is a link or not a regular file.
VeskStatus write(const QByteArray& data, const QString& path, qint64 maximumBytes);

// After a load fell back to the backup: sets the unusable primary aside and
// writes the backup's bytes as the primary, never over an existing file.
VeskStatus restorePrimary(const QByteArray& backupBytes, const QString& primary, qint64 maximumBytes);

// Renames a regular file at `path` to the retained corrupt copy
// ".vesk-corrupt-<name>-<seconds>-<UUID>" in its folder; a link or a missing
// file is left alone. Returns the copy's path when one was made.
std::optional<QString> setAside(const QString& path);

// Writes an export file crash-safely (no backup is kept).
VeskStatus writeExport(const QByteArray& data, const QString& path);

} // namespace MusicLibraryFileStorage

} // namespace vesk
