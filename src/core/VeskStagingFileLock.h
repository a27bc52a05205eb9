#pragma once

#include "VeskResult.h"

#include <QString>

namespace vesk {

// What the sweep learns about a writer's temporary file.
enum class VeskStagingFileClaim {
    unheld,       // no live writer holds it, and now the sweep does
    heldByWriter, // a live writer holds it
    unknown,      // the file system cannot tell (no flock there, or no access)
    notAFile,     // nothing, or no regular file, is at the path
};

// A writer's hold on one of its temporary files (a staging file, a backup on
// its way into place, a rollback copy): a shared flock(2) on the file, taken
// right after the file is made and kept until the writer has moved or
// removed it. The folder sweep removes such a file only when it can lock it
// exclusively, that is when no live writer holds it: a file left behind by a
// writer that died goes at the next sweep, one still being written is never
// touched. The lock belongs to the open file, so it ends with its process
// however that process ends.
//
// While a sweep has a file claimed it also marks the file's folder with a
// shared flock, so that a writer whose file is locked can tell a sweep's
// claim, which it waits out (the sweep removes a name and lets go, however
// slowly a loaded machine lets it run), from another program's lock. A
// file's lock is the same under all its names: a sweep removing a stale
// link to the file being replaced holds the writer's new link to it too.
//
// Holds of a file that was there before (a link to the file being replaced)
// never wait for long on anything but a sweep: where something else keeps a
// file locked exclusively for more than a moment (another program's lock on
// a file that is being replaced), or the file system has no flock, the hold
// locks nothing and the sweep cannot claim the file either, or goes by its
// age.
class VeskStagingFileLock {
public:
    VeskStagingFileLock() = default;
    ~VeskStagingFileLock();
    VeskStagingFileLock(VeskStagingFileLock&& other) noexcept;
    VeskStagingFileLock& operator=(VeskStagingFileLock&& other) noexcept;
    VeskStagingFileLock(const VeskStagingFileLock&) = delete;
    VeskStagingFileLock& operator=(const VeskStagingFileLock&) = delete;

    // Holds the file that `descriptor` (which stays the caller's to close)
    // has open under the name `path`, a file the caller has just made: only
    // a sweep can have it locked, so the hold waits for that sweep's removal
    // rather than going on unlocked. Fails with a POSIX error (ENOENT) when
    // `path` no longer names that file: a sweep removed it before the hold.
    static VeskResult<VeskStagingFileLock> hold(int descriptor, const QString& path);
    // Opens the regular file at `path` without following a last link and
    // holds it, waiting out a sweep's claim of the file under any of its
    // names; fails as above, or with the open's POSIX error.
    static VeskResult<VeskStagingFileLock> hold(const QString& path);

    // Lets go of the file now (the destructor does it otherwise).
    void release();

private:
    friend VeskStagingFileClaim claimUnheldStagingFile(const QString&, VeskStagingFileLock&);
    explicit VeskStagingFileLock(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
    int m_folderDescriptor = -1; // a sweep's mark on the folder, claims only
};

// Keeps sweeps from claiming files in a folder while a writer makes a new
// file there and holds it, the one moment in which a sweep could otherwise
// take a live writer's file: a sweep that finds the file then waits to mark
// the folder, and by then the file is held. It waits briefly for claims
// under way to pass, and guards nothing where the folder cannot be locked.
class VeskStagingFolderGuard {
public:
    explicit VeskStagingFolderGuard(const QString& directory);
    ~VeskStagingFolderGuard();
    VeskStagingFolderGuard(const VeskStagingFolderGuard&) = delete;
    VeskStagingFolderGuard& operator=(const VeskStagingFolderGuard&) = delete;

private:
    int m_descriptor = -1;
};

// Tries, without waiting, to lock the regular file at `path` (never following
// a last link) exclusively. When it is `unheld`, `claim` keeps that lock and
// the mark on the folder, so no writer can take the file up while the caller
// removes it, and writers wait for the caller to let go. An unheld file is
// `unknown` when the folder cannot be marked.
VeskStagingFileClaim claimUnheldStagingFile(const QString& path, VeskStagingFileLock& claim);

} // namespace vesk
