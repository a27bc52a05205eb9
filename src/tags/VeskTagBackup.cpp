/*
 * Makes a dated copy of a file in a backup folder beside it. The bytes first go to a hidden
 * temporary file there, copied from the source's open descriptor without the write lock. Under the
 * lock the copy is then synced, compared in size with the source and linked to the first free
 * dated name. The temporary name is removed at the end, and also when a step fails after its
 * creation.
 */
#include "VeskTagBackup.h"
#include "VeskPositionedCopy.h"

#include "VeskSourceFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"
#include "core/VeskUuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr qsizetype kMaximumFileNameBytes = 255;
constexpr int kMaximumCandidates = 10'000;

// Shortens from the end, one character at a time, until the UTF-8 form fits in `room` bytes; no
// room leaves an empty text.
QString cutToUtf8Bytes(QString text, qsizetype room)
{
    while (!text.isEmpty() && VeskText::utf8ByteCount(text) > room) {
        qsizetype cut = text.size() - 1;
        // Takes both halves of a surrogate pair, as half a pair is not valid text.
        if (cut > 0 && text.at(cut).isLowSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// A source that ends early is no failure here; backupOriginal finds it when it compares the sizes.
VeskStatus copyWhole(const VeskSourceFile& source, int destination, const QString& destinationPath)
{
    const VeskResult<qint64> reached = copyPositioned(source, 0, destination, destinationPath);
    if (!reached)
        return reached.error();
    return {};
}

} // namespace

// The second attempt for "song.mp3" gives "song-<stamp>-2.mp3"; the first has no number.
QString tagBackupName(const QString& fileName, const QDateTime& now, int attempt)
{
    const QFileInfo info(fileName);
    const QString extension = info.suffix();
    // completeBaseName drops just the last suffix, so "a.b.mp3" keeps "a.b".
    const QString base = extension.isEmpty() ? fileName : info.completeBaseName();
    QString stamp = now.toUTC().toString(Qt::ISODate);
    // A time of 12:30:05 becomes 12-30-05, which keeps colons out of the file name.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    QString tail = QLatin1Char('-') + stamp;
    if (attempt > 1)
        tail += QLatin1Char('-') + QString::number(attempt);
    if (!extension.isEmpty())
        tail += QLatin1Char('.') + cutToUtf8Bytes(extension, 32);
    // The base gives way, not the tail, so the stamp and number that tell backups apart survive.
    // With ".mp3" and a 20-byte stamp the first attempt's tail takes 25 bytes, leaving 230 for the
    // base.
    return cutToUtf8Bytes(base, kMaximumFileNameBytes - VeskText::utf8ByteCount(tail)) + tail;
}

VeskResult<QString> backupOriginal(const VeskSourceFile& source, const QDateTime& now)
{
    const QString folder = VeskAtomicPersistence::parentDirectory(source.path());
    const QString backupFolder = folder + QLatin1Char('/') + QLatin1String(kTagBackupFolderName);
    if (auto made = createDirectoriesWithinRoot(backupFolder, folder, true); !made)
        return made.error();

    const QString fileName = QFileInfo(source.path()).fileName();
    const QString extension = QFileInfo(fileName).suffix();
    // Lies in the backup folder itself, because a hard link cannot cross file systems; the UUID
    // keeps simultaneous backups apart.
    QString temporary = backupFolder + QStringLiteral("/.vesk-tag-backup-") + makeUuidString();
    if (!extension.isEmpty())
        temporary += QLatin1Char('.') + cutToUtf8Bytes(extension, 32);

    // No temporary file exists yet, so this returns directly instead of through fail().
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    auto handle = VeskAtomicPersistence::makeFileHandle(temporary);
    if (!handle)
        return handle.error();
    auto held = VeskStagingFileLock::hold(handle->descriptor(), temporary);
    // Every failure from here on goes through this, so that no partial copy stays behind.
    auto fail = [&](const VeskError& error) -> VeskResult<QString> {
        VeskAtomicPersistence::closeFileHandle(*handle);
        (void)VeskAtomicPersistence::removeItemIfPresent(temporary);
        return error;
    };
    if (!held)
        return fail(held.error());
    // The copy may be read by whoever may read the original, no more.
    if (::fchmod(handle->descriptor(), source.permissions() & 0777) != 0)
        return fail(VeskError::posix(errno, temporary));
    // The long part runs before the write lock is taken, so other writers need not wait for it.
    if (auto copied = copyWhole(source, handle->descriptor(), temporary); !copied)
        return fail(copied.error());
    if (auto closed = handle->close(); !closed)
        return fail(closed.error());

    std::unique_lock lock(VeskAtomicPersistence::writeLock());
    // Waiting for the lock may have taken a while.
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());
    if (auto made = VeskAtomicPersistence::ensureDirectoryExists(backupFolder); !made)
        return fail(made.error());
    VeskAtomicPersistence::removeStaleStagingFiles(backupFolder);
    if (auto parent = VeskAtomicPersistence::verifyParentDirectory(temporary, backupFolder); !parent)
        return fail(parent.error());
    // The contents are synced before the copy gets its final name, so that the name does not come
    // to stand for data still unwritten.
    if (auto synced = VeskAtomicPersistence::synchronizeFile(temporary); !synced)
        return fail(synced.error());
    auto copy = VeskAtomicPersistence::openRegularFile(temporary);
    if (!copy)
        return fail(copy.error());
    ::close(copy->descriptor);
    // A backup is only a backup when it holds every byte of the file as it
    // was checked: a shorter or longer copy, or a file changed meanwhile, is
    // refused rather than kept under a backup's name.
    if (copy->size != source.size() || !source.isUnchanged())
        return fail(VeskError::file(VeskFileErrorCode::fileWriteUnknown, temporary));

    QString destination;
    // Backups of one file within the same second share a stamp, so the number rises until a name
    // is free. After 10,000 names the backup fails with the last one tried.
    for (int attempt = 1;; ++attempt) {
        if (attempt > kMaximumCandidates)
            return fail(VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination));
        destination = backupFolder + QLatin1Char('/') + tagBackupName(fileName, now, attempt);
        if (!exists(destination))
            break;
    }
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());
    // Gives the finished file a second name without copying it again, which is why the temporary
    // name can go afterwards.
    if (auto linked = VeskAtomicPersistence::linkItem(temporary, destination); !linked)
        return fail(linked.error());
    // Syncing the file does not cover its new directory entry; that takes a sync of the folder.
    if (auto synced = VeskAtomicPersistence::synchronizeDirectory(backupFolder); !synced)
        return fail(synced.error());
    // The backup is complete under its own name, so the cleanup needs no lock and its outcome does
    // not affect the result.
    lock.unlock();
    (void)VeskAtomicPersistence::removeItemIfPresent(temporary);
    return destination;
}

} // namespace vesk
