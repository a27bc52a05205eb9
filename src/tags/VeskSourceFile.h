#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <functional>

#include <sys/stat.h>

namespace vesk {

// A file opened for a rewrite, read-only and without following a link, with
// what fstat said of it at opening. Every byte the rewrite copies comes from
// this descriptor, and before the commit the path must still name the same
// unchanged file, so a file replaced or edited meanwhile is never
// overwritten with content taken from another.
class VeskSourceFile {
public:
    // Opens a regular file (a link, folder or device is refused).
    static VeskResult<VeskSourceFile> open(const QString& path);

    VeskSourceFile(VeskSourceFile&& other) noexcept;
    VeskSourceFile& operator=(VeskSourceFile&& other) noexcept;
    VeskSourceFile(const VeskSourceFile&) = delete;
    VeskSourceFile& operator=(const VeskSourceFile&) = delete;
    ~VeskSourceFile();

    int descriptor() const { return m_descriptor; }
    const QString& path() const { return m_path; }
    qint64 size() const { return static_cast<qint64>(m_status.st_size); }
    // The permission bits seen at opening.
    mode_t permissions() const { return m_status.st_mode & 07777; }
    // Whether the path still names this file with the device, inode, size and
    // modification time seen at opening.
    bool isUnchanged() const;
    // Puts the finished copy `staged` in this file's place (its permission
    // bits, owner and group kept) while the path still names this file, else
    // fails with `whenChanged`. Takes the write lock.
    VeskStatus commitStagedCopy(const QString& staged, const VeskError& whenChanged) const;

private:
    VeskSourceFile(int descriptor, QString path, const struct stat& status);

    int m_descriptor = -1;
    QString m_path;
    struct stat m_status {};
};

// What a writer runs once it knows that it will replace a file, right
// before it does, given the file it read: a tag write makes its backup
// here, so that a file that is refused or would not change is never copied.
// A failure stops the write with the file as it was.
using VeskBeforeReplacing = std::function<VeskStatus(const VeskSourceFile&)>;

} // namespace vesk
