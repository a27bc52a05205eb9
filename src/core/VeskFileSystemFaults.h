#pragma once

#include <QString>

#include <functional>

namespace vesk {

// Error injection for the persistence layer's system calls, so that tests can
// show what a full disk, a failed fsync, a refused link, a failed rename or
// an unreadable file leaves behind. Nothing is armed in a normal run; the
// check costs one atomic load per call.
namespace VeskFileSystemFaults {

enum class Call {
    renameNoReplace, // renameat2(RENAME_NOREPLACE)
    link,            // link(2)
    rename,          // rename(2)
    fsync,           // fsync(2) of a file or folder
    write,           // write(2) of file content
    read,            // read(2) of a whole file read within a byte limit, or of a journal
};

// The next `times` calls of `call` whose first path contains `pathFragment`
// (any path when empty) fail with `errnoValue` without reaching the kernel.
void failNext(Call call, int errnoValue, int times = 1, const QString& pathFragment = {});
// Runs `hook` with the destination right after a commit has renamed its
// staged file into place and before it verifies the result.
void setAfterCommitRenameHook(std::function<void(const QString& destination)> hook);
// Disarms everything.
void reset();

// For the persistence layer: the errno to inject for this call, or 0.
int injectedFailure(Call call, const QString& path);
void runAfterCommitRenameHook(const QString& destination);

} // namespace VeskFileSystemFaults

} // namespace vesk
