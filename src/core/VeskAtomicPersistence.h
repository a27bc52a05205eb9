#pragma once

#include "VeskResult.h"
#include "VeskSha256.h"
#include "VeskStreamedDataSink.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk {

// A descriptor opened by `VeskAtomicPersistence::openRegularFile` together
// with the size fstat reported. The caller owns the descriptor and closes it.
struct VeskOpenedFile {
    int descriptor = -1;
    qint64 size = 0;
};

// Owns a descriptor opened for writing and closes it when released (a failure
// of that implicit close is ignored; call `close()` to learn it).
class VeskFileHandle {
public:
    VeskFileHandle() = default;
    VeskFileHandle(int descriptor, QString path);
    ~VeskFileHandle();
    VeskFileHandle(VeskFileHandle&& other) noexcept;
    VeskFileHandle& operator=(VeskFileHandle&& other) noexcept;
    VeskFileHandle(const VeskFileHandle&) = delete;
    VeskFileHandle& operator=(const VeskFileHandle&) = delete;

    int descriptor() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    const QString& path() const { return m_path; }
    // Closes the descriptor and reports a failure of close(2) as a POSIX error.
    VeskStatus close();

private:
    int m_descriptor = -1;
    QString m_path;
};

// Which file a path names: (device, inode) of a non-empty regular file.
struct VeskFileIdentity {
    std::uint32_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const VeskFileIdentity&, const VeskFileIdentity&) = default;
};

// How `commitStagedFile` may treat the destination.
struct VeskCommitOptions {
    // An existing destination may be replaced. When false an existing
    // destination is an error, and an absent one is created without ever
    // replacing a file that someone else created meanwhile.
    bool allowReplace = true;
    // Before replacing, carry the old destination's permission bits, owner
    // and group over to the staged file.
    bool preserveAttributes = false;
    // Largest size the staged and the committed file may have.
    qint64 maximumBytes = 0;
    // Ignore `maximumBytes` entirely (audio and other large outputs).
    bool unbounded = false;
    // When set, the staged file and, after the rename, the destination must
    // have exactly this digest; otherwise only sizes are compared.
    std::optional<VeskSha256Digest> expectedDigest;
    // Observe the current task's cancellation before each step that changes
    // something (the digest reads observe it regardless).
    bool checkCancellation = false;
};

// Crash-safe file writing. Files are never written in place: new content is
// written to a hidden staging file in the destination's folder, synced,
// verified and renamed over the destination; the previous content of a state
// file is kept as its hidden ".<name>.backup" sibling.
//
// Paths are absolute local paths; every operation works on their
// standardized form ("." and ".." resolved). Failures are values: the file
// error codes of VeskFileErrorCode, a POSIX error carrying errno, or the
// cancellation error of the current background task. System calls are
// repeated while they fail with EINTR; nothing else is retried.
//
// All operations may run on any thread. Only `write`, `restorePrimary` and
// `writeStreamedData` take `writeLock()` themselves; callers of
// `commitStagedFile` and `moveCorruptFileAside` hold it around the call.
namespace VeskAtomicPersistence {

// The one process-wide recursive lock that serializes every atomic write,
// every commit of a staged file and every move of a corrupt copy. Created on
// first use and never destroyed, so it outlives static destructors.
std::recursive_mutex& writeLock();

// The standardized form of an absolute path: "." and ".." resolved, no
// trailing slash.
QString standardizedPath(const QString& path);
// The folder that holds `path` (standardized).
QString parentDirectory(const QString& path);
// "." + name + ".backup" beside `destination` (derived from the path as given).
QString backupPath(const QString& destination);

// ---- File primitives -----------------------------------------------------

// Creates `directory` with any missing parents; an existing folder is success.
VeskStatus createParentDirectory(const QString& directory);
// The same, for exporters' target folders.
VeskStatus ensureDirectoryExists(const QString& directory);
// Succeeds when the standardized parent of `staged` is the standardized
// `directory`; otherwise fileWriteInvalidFileName.
VeskStatus verifyParentDirectory(const QString& staged, const QString& directory);
// Opens `file` with `openRegularFile`, fsyncs and closes it.
VeskStatus synchronizeFile(const QString& file);
// Opens the folder read-only, fsyncs and closes it.
VeskStatus synchronizeDirectory(const QString& directory);
// Unlinks `file` (a symbolic link itself, never its target; never a folder).
// True when a file was removed, false when there was none.
VeskResult<bool> removeItemIfPresent(const QString& file);
VeskStatus removeItem(const QString& file);
// rename(2): atomically replaces an existing `to`.
VeskStatus renameItem(const QString& from, const QString& to);
// Puts `staged` at `destination` without ever replacing an existing file, and
// removes the name `staged`. Tries renameat2(RENAME_NOREPLACE), then a hard
// link, then (on file systems with neither) an exclusive-create copy that is
// synced and verified by digest. An existing destination gives
// fileWriteFileExists and is left alone; a staged name that vanished while it
// was linked gives fileNoSuchFile.
VeskStatus linkItem(const QString& staged, const QString& destination);
// Hard-links `from` to `to`; where the file system refuses links (EPERM,
// EACCES, EXDEV, EMLINK, ENOTSUP) copies instead.
VeskStatus linkOrCopyItem(const QString& from, const QString& to);
// Copies the regular file `from` to the new file `to` (fails with EEXIST when
// `to` exists; a partial copy is removed). The copy keeps the permission bits.
VeskStatus copyItem(const QString& from, const QString& to);
// Gives `to` the permission bits, owner and group of `from` where they differ;
// `to` is not touched when nothing differs.
VeskStatus copyPOSIXAttributes(const QString& from, const QString& to);
// SHA-256 of the whole file, refusing (fileReadTooLarge) a file over
// `maximumBytes` unless `unbounded`, and a file whose length changed while it
// was read (fileReadCorruptFile). Observes cancellation before the first read
// and after every chunk.
VeskResult<VeskSha256Digest> readFileForVerification(const QString& file, qint64 maximumBytes, bool unbounded);
// Permission bits for files of the program's own state, and for documents
// the user asked for (exports), which the process's umask then narrows.
inline constexpr unsigned kPrivateFilePermissions = 0600;
inline constexpr unsigned kDocumentFilePermissions = 0666;

// Creates `file` exclusively (no-follow, `permissions` less the umask) for
// writing.
VeskResult<VeskFileHandle> makeFileHandle(const QString& file, unsigned permissions = kPrivateFilePermissions);
void closeFileHandle(VeskFileHandle& handle);

// ---- Bounded reading -----------------------------------------------------

// Opens `path` read-only without following a last symbolic link (ELOOP) and
// refuses anything but a regular file (fileReadUnsupportedScheme). Never
// blocks on a FIFO.
VeskResult<VeskOpenedFile> openRegularFile(const QString& path, int extraFlags = 0);
// The whole content of a regular file of 1 to `maximumBytes` bytes, or
// nothing: when it is larger, empty, not regular, a link, unreadable, changed
// while read, or the current task was cancelled. Never reads more than
// `maximumBytes` + 1 bytes. `spareCapacity` bytes are reserved after the
// content (a parser that reads in blocks may need them) without a copy.
std::optional<QByteArray> readBoundedFile(const QString& path, qint64 maximumBytes, qsizetype spareCapacity = 0);

// ---- Folder maintenance --------------------------------------------------

// Where a file system cannot lock files, a staging file this old has no
// live writer; elsewhere the lock tells at once (see VeskStagingFileLock).
inline constexpr qint64 kStagingMaximumAgeSeconds = 86'400;
inline constexpr qint64 kReplacedCopyMaximumAgeSeconds = 2'592'000;
inline constexpr int kRetainedCorruptCopies = 3;
inline constexpr int kMaximumRemovalsPerSweep = 128;

// Remembers when each folder was last swept, so frequent saves do not list
// the folder each time. Bounded to 128 folders.
class DirectoryMaintenanceThrottle {
public:
    static constexpr double kIntervalSeconds = 60;
    static constexpr qsizetype kMaximumTrackedDirectories = 128;

    // Process-wide like the folders it throttles: every store of the process
    // saves into the same few folders, and a sweep is per folder, whoever saves.
    static DirectoryMaintenanceThrottle& shared();

    // Guards the map; held only around `shouldScan` and `forget`.
    std::mutex& lock() { return m_lock; }
    // Whether `directory` (standardized) should be swept at `uptime`, and
    // records the sweep when it should. Caller holds `lock()`.
    bool shouldScan(const QString& directory, double uptime);
    // Forgets `directory` so that the next write sweeps it. Caller holds `lock()`.
    void forget(const QString& directory);
    qsizetype trackedDirectoryCount() const { return m_lastScanUptimeByDirectory.size(); }
    bool isTracking(const QString& directory) const { return m_lastScanUptimeByDirectory.contains(directory); }

private:
    std::mutex m_lock;
    QHash<QString, double> m_lastScanUptimeByDirectory;
};

// Sweeps the direct children of `directory`: removes every staging file
// (".vesk-staging-", ".vesk-backup-staging-", ".vesk-data-staging-") that no
// live writer holds, every rollback copy that no live commit holds and that
// is only a second link to its destination, and surplus rollback copies 30
// days old. Runs at the first write into a folder and then at most once per
// minute per folder, removing at most 128 files per pass. Never fails.
void removeStaleStagingFiles(const QString& directory);
// Renames the regular file at `path` to ".vesk-corrupt-<name>-<seconds>-<UUID>"
// beside it and keeps the three newest such copies of that name. Returns the
// new path, or nothing when nothing was moved. Caller holds `writeLock()`.
std::optional<QString> moveCorruptFileAside(const QString& path);
// Renames what stands at `path` when it is not a regular file (a symbolic
// link, a folder, a pipe...) to ".vesk-corrupt-<name>-<seconds>-<UUID>"
// beside it, without following or opening it. Returns the new path, or
// nothing when nothing was moved (no entry, a regular file, a failed
// rename). Caller holds `writeLock()`.
std::optional<QString> moveBlockingEntryAside(const QString& path);
// Keeps the three newest corrupt copies of `name` in `directory`.
void pruneCorruptCopies(const QString& directory, const QString& name);
// (device, inode) of a non-empty regular file at `path` (no-follow).
std::optional<VeskFileIdentity> fileIdentity(const QString& path);
// The file a ".vesk-replaced-<name>-<UUID>" rollback copy was taken from.
std::optional<QString> destinationForReplacedCopy(const QString& path);
// Whether `fileName` is exactly ".vesk-corrupt-" + name + "-" + seconds + "-" + UUID.
bool isCorruptCopyName(const QString& fileName, const QString& name);

// ---- Staged commit and streamed export -----------------------------------

// Moves the complete file `staged` (in the destination's folder) to
// `destination`: verifies its size (never empty) and digest, keeps a rollback
// copy of a replaced destination, renames, verifies the result and puts the
// old file back when that fails. The caller holds `writeLock()` and removes
// its staging file after a failure.
VeskStatus commitStagedFile(const QString& staged, const QString& destination, const VeskCommitOptions& options);
// Commits a staged output of any size (audio, a download) under
// `writeLock()`, observing the current task's cancellation; the old
// destination's attributes are not carried over. An existing destination is
// an error unless `allowReplace`.
VeskStatus commitStagedOutput(const QString& staged, const QString& destination, bool allowReplace = true);
// Streams what `produce` writes into a ".vesk-data-staging-<UUID>" file
// beside `destination`, created with the document permissions, and commits
// it (replacing, size-verified, cancellable). Nothing written, or a failure
// of `produce`, leaves nothing behind. `label` names the export in
// diagnostics only.
VeskStatus writeStreamedData(const QString& destination, const QString& label,
    const std::function<VeskStatus(VeskStreamedDataSink&)>& produce);
// The same for a document already in memory (an empty one is refused).
VeskStatus writeStreamedData(const QByteArray& data, const QString& destination, const QString& label);

// ---- State files ---------------------------------------------------------

// A store's save: `data` becomes the content of `destination`, the previous
// content (when it was sound) is kept as ".<name>.backup". Fails with
// fileWriteOutOfSpace before touching anything when `data` is empty, the
// limit is not positive or `data` is over it. Blocks until every file is in
// its final state. Never deletes content the user may need: an empty or
// oversized previous primary, copies a loader refused, and a backup left
// without its primary are all moved aside as ".vesk-corrupt-" copies (the
// backup only once the new primary is in place).
VeskStatus write(const QByteArray& data, const QString& destination, qint64 maximumBytes);
// The same for a document too large to hold whole in memory besides the
// state it is made from: `produce` streams it into the staging file a block
// at a time, hashed on the way and read back before the commit. Nothing
// produced, or more than `maximumBytes`, fails with fileWriteOutOfSpace; a
// failure of `produce` is returned as is. Either way the destination and
// its backup are untouched.
VeskStatus write(const std::function<VeskStatus(VeskStreamedDataSink&)>& produce, const QString& destination,
    qint64 maximumBytes);
// Recreates a missing primary from `data`, which must equal the backup's
// bytes (fileReadCorruptFile otherwise); never replaces an existing primary
// (fileWriteUnknown).
VeskStatus restorePrimary(const QByteArray& data, const QString& destination, qint64 maximumBytes);
VeskStatus performWrite(const QByteArray& data, const QString& destination, qint64 maximumBytes, bool restore);

// Records that a loader found copies of `destination` (primary or backup)
// that it did not accept, so that the first write over them moves them aside
// as corrupt copies instead of overwriting them. Returns the paths noted.
QStringList noteRefusedCopies(const QString& destination);
// Records what stands at `destination` or at its backup's name when it is
// not a regular file (a symbolic link, a folder): it blocks every write, so
// the first write moves it aside (moveBlockingEntryAside) and goes on to
// fresh regular files. A loader calls it whether or not it accepted a copy;
// it adds to what noteRefusedCopies recorded. Returns the paths noted.
QStringList noteBlockingEntries(const QString& destination);
// Moves aside the refused copies and the blocking entry noted for
// `destination` that are still the same; returns the copies made, or
// fileWriteUnknown when one of them could not be moved (it must then not be
// written over). Caller holds `writeLock()`; `write` calls it itself.
VeskResult<QStringList> setAsideRefusedCopies(const QString& destination);
// Drops what was noted for `destination` (a later load accepted a copy).
void forgetRefusedCopies(const QString& destination);

} // namespace VeskAtomicPersistence

} // namespace vesk
