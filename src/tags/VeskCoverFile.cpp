/*
 * Stores a cover image as a file in a folder, replacing an existing one of the same name. The
 * image's leading bytes choose the name, and the destination is entered in the journal before
 * anything is created beside it. The bytes then go to a uniquely named staging file in the same
 * directory, which is closed and committed over the destination under the shared write lock. A
 * failure before the commit removes the staging file and returns the error.
 */
#include "VeskCoverFile.h"

#include "VeskSourceFile.h"
#include "VeskTagBackup.h"
#include "VeskTagWriteJournal.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"

#include <QFile>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace vesk {

namespace {

// The process's umask, read without changing it (umask(2) would set it for
// every thread for a moment).
mode_t newFileMode()
{
    // Stays in force when the status file can't be opened or its "Umask:" line is absent or not
    // octal.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
    }
    // A umask of 0022 gives 0644, and 0077 gives 0600.
    return 0666 & ~mask;
}

bool exists(const QString& path)
{
    // lstat doesn't follow links, so a symbolic link counts as existing even when its target is
    // gone.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString coverFileName(const QByteArray& image)
{
    // Whatever lacks the PNG signature is named as a JPEG, without a check that it is one.
    return image.startsWith("\x89PNG") ? QStringLiteral("cover.png") : QStringLiteral("cover.jpg");
}

VeskResult<QString> writeCoverFile(const QString& folder, const QByteArray& image, bool backup)
{
    if (image.isEmpty())
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, folder);
    const QString destination = VeskAtomicPersistence::standardizedPath(folder + QLatin1Char('/') + coverFileName(image));
    // Recorded before the backup or the staging file is made beside it.
    const auto inFlight = VeskTagWriteJournal::begin(destination);
    if (!inFlight)
        return inFlight.error();
    const bool replacing = exists(destination);
    if (replacing && backup) {
        auto source = VeskSourceFile::open(destination);
        if (!source)
            return source.error();
        if (auto copied = backupOriginal(*source); !copied)
            return copied.error();
    }

    const QString staged = VeskAtomicPersistence::parentDirectory(destination) + QStringLiteral("/.vesk-data-staging-")
        + makeUuidString();
    auto handle = VeskAtomicPersistence::makeFileHandle(staged);
    if (!handle)
        return handle.error();
    auto held = VeskStagingFileLock::hold(handle->descriptor(), staged);
    // From here until the commit, errors must leave through this, or the staging file would stay
    // in the folder.
    auto fail = [&](const VeskError& error) -> VeskResult<QString> {
        VeskAtomicPersistence::closeFileHandle(*handle);
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
        return error;
    };
    if (!held)
        return fail(held.error());
    // fchmod ignores the umask, so newFileMode has already applied it.
    if (!replacing && ::fchmod(handle->descriptor(), newFileMode()) != 0)
        return fail(VeskError::posix(errno, staged));
    if (auto written = posixcalls::writeAll(handle->descriptor(), image.constData(), std::size_t(image.size()), staged);
        !written)
        return fail(written.error());
    if (auto closed = handle->close(); !closed)
        return fail(closed.error());
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());

    VeskCommitOptions options;
    options.allowReplace = true;
    options.preserveAttributes = true;
    options.maximumBytes = image.size();
    options.checkCancellation = true;
    VeskStatus committed;
    {
        std::lock_guard lock(VeskAtomicPersistence::writeLock());
        committed = VeskAtomicPersistence::commitStagedFile(staged, destination, options);
    }
    (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    // Checked only after the staging file's removal, so a failed commit cleans up too.
    if (!committed)
        return committed.error();
    return destination;
}

} // namespace vesk
