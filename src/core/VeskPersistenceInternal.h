#pragma once

// Shared by the persistence files only; not part of the public interface.

#include "VeskAtomicPersistence.h"
#include "VeskResult.h"
#include "VeskSha256.h"
#include "VeskStagingFileLock.h"

#include <QLatin1String>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace vesk::VeskAtomicPersistence::internal {

// Names of the writers' temporary files, each followed by a UUID (rollback
// copies: by the destination's name, "-" and a UUID).
inline constexpr QLatin1String kStagingPrefix(".vesk-staging-");
inline constexpr QLatin1String kBackupStagingPrefix(".vesk-backup-staging-");
inline constexpr QLatin1String kDataStagingPrefix(".vesk-data-staging-");
inline constexpr QLatin1String kReplacedPrefix(".vesk-replaced-");

// A writer's new temporary file, open for writing and held (see
// VeskStagingFileLock) from the moment it exists.
struct HeldStagingFile {
    QString path;
    VeskFileHandle handle;
    VeskStagingFileLock lock;
};

// `linkOrCopyItem` for a writer's temporary file `to`, which `held` then holds.
VeskStatus linkOrCopyHeld(const QString& from, const QString& to, VeskStagingFileLock& held);

// Creates `directory`/`prefix`<UUID> with `create` (an exclusive create that
// opens the file for writing) and holds it. A file that another process's
// sweep removed before it could be held is given up for one of a new name.
VeskResult<HeldStagingFile> createHeldStagingFile(const QString& directory, QLatin1String prefix,
    const std::function<VeskResult<VeskFileHandle>(const QString& path)>& create);

// What a digest read saw: the digest, and the file it read as fstat reported
// it once the last byte was read.
struct VerifiedFile {
    VeskSha256Digest digest{};
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
};

VeskResult<VerifiedFile> readFileForVerificationDetailed(const QString& file, qint64 maximumBytes, bool unbounded);

// Whether anything is at `path`, following links.
bool existsFollowingLinks(const QString& path);
// The size of a regular file, through the no-follow open.
VeskResult<qint64> regularFileSize(const QString& path);

// fstat of a regular file opened without following a last link.
VeskResult<struct stat> statRegularFile(const QString& path);

// Whether `status` describes the very file `verified` read, unchanged since.
bool isSameUnchangedFile(const VerifiedFile& verified, const struct stat& status);

// `commitStagedFile` for a staged file whose digest the caller has just
// verified: when the staged file is still that unchanged file, its digest is
// not read a second time.
VeskStatus commitVerifiedStagedFile(const QString& staged, const QString& destination,
    const VeskCommitOptions& options, const VerifiedFile& stagedVerified);

} // namespace vesk::VeskAtomicPersistence::internal
