#pragma once

#include "core/VeskResult.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace vesk {

// A folder held open by its descriptor. Every name it takes is one entry of
// that folder (no "/"), and every create, rename, link and unlink is made
// relative to the descriptor, so a folder renamed or replaced by a link
// after it was opened cannot redirect a write. Move-only; closes on
// destruction. Its calls may run on any thread.
class VeskFolderDescriptor {
public:
    VeskFolderDescriptor() = default;
    VeskFolderDescriptor(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) { }
    ~VeskFolderDescriptor();
    VeskFolderDescriptor(VeskFolderDescriptor&& other) noexcept;
    VeskFolderDescriptor& operator=(VeskFolderDescriptor&& other) noexcept;
    VeskFolderDescriptor(const VeskFolderDescriptor&) = delete;
    VeskFolderDescriptor& operator=(const VeskFolderDescriptor&) = delete;

    // Opens the folder at the absolute `path`; a last component that is a
    // link is refused (ELOOP) unless `followLinks`; links above it are
    // followed.
    static VeskResult<VeskFolderDescriptor> openPath(const QString& path, bool followLinks = false);

    int descriptor() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // The path the folder had when it was opened (for messages and faults).
    const QString& path() const { return m_path; }
    QString pathOf(const QString& name) const;

    // fstat of the folder itself.
    std::optional<struct stat> status() const;
    // lstat of the entry `name`; nothing when it does not exist or cannot
    // be examined.
    std::optional<struct stat> entryStatus(const QString& name) const;
    // Opens the entry `name` for reading: never follows a link, never blocks
    // on a FIFO, and refuses (unsafeFile's code) anything but a regular file.
    // Returns the descriptor with its fstat.
    VeskResult<int> openForReading(const QString& name, struct stat* status = nullptr) const;
    // Creates `name` exclusively for reading and writing (never through a
    // link).
    VeskResult<int> createExclusive(const QString& name, mode_t mode = 0666) const;
    // renameat2(RENAME_NOREPLACE) of `name` to `target`/`targetName`; where
    // the file system lacks it, a hard link then an unlink. An existing
    // target is fileWriteFileExists and stays untouched.
    VeskStatus renameNoReplace(const QString& name, const VeskFolderDescriptor& target, const QString& targetName) const;
    // rename(2), replacing what `targetName` names.
    VeskStatus renameReplacing(const QString& name, const VeskFolderDescriptor& target, const QString& targetName) const;
    VeskStatus link(const QString& name, const VeskFolderDescriptor& target, const QString& targetName) const;
    // Unlinks the entry (never a folder). True when something was removed.
    VeskResult<bool> remove(const QString& name) const;
    // Removes the entry when it is an empty folder (never a link, a file or
    // a folder holding anything). True when it was removed.
    VeskResult<bool> removeEmptyFolder(const QString& name) const;
    VeskStatus synchronize() const;
    // Every entry name but "." and "..".
    QStringList entryNames() const;

private:
    int m_descriptor = -1;
    QString m_path;
};

// Makes the entries of every folder in `folders` durable. On a journalling
// file system the first fsync commits the changes of all of them, so the
// others cost little; syncfs(2) would also write out every other program's
// data.
VeskStatus synchronizeFolders(const std::vector<const VeskFolderDescriptor*>& folders);

// The organization root held open, and the folders below it opened only
// through it: by openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or,
// where the kernel lacks openat2, one level at a time without following a
// link. A relative folder is names joined by "/"; "." and ".." are refused.
class VeskRootDirectory {
public:
    // Opens the existing root folder (not a link).
    static VeskResult<VeskRootDirectory> open(const QString& root);

    const QString& path() const { return m_root->path(); }
    const VeskFolderDescriptor& folder() const { return *m_root; }

    // The folder `relative` below the root ("" is the root itself), each
    // missing level made (mode 0755) when `create` is set; the absolute
    // paths of the levels this call made are added to `made`, outermost
    // first. A level that is a link or not a folder is
    // fileWriteInvalidFileName.
    VeskResult<VeskFolderDescriptor> openFolder(const QString& relative, bool create, QStringList* made = nullptr) const;

private:
    std::shared_ptr<VeskFolderDescriptor> m_root;
};

// A regular file's identity and the fields that change when it is written.
struct VeskFileSnapshot {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static VeskFileSnapshot of(const struct stat& status);
    bool sameFile(const VeskFileSnapshot& other) const { return device == other.device && inode == other.inode; }
    // Same file, same size and modification time (a rename changes the
    // change time but not the content).
    bool sameContent(const VeskFileSnapshot& other) const;
    // Same file untouched: size, modification and change time unchanged.
    bool unchanged(const VeskFileSnapshot& other) const;
};

} // namespace vesk
