/*
 * Deletes stale files by name pattern and age, both directly in the temporary folder and in each
 * direct subfolder of the downloads folder. Control narrows to a single cutoff time: sweep
 * subtracts an age from the current time, sweepDeadRuns passes its caller's time on, and both end
 * in sweepChangedBefore. That calls sweepFolder once per folder, which lists, checks and removes,
 * and the counts add up to the result.
 */
#include "PodcastLeftoverSweep.h"

#include "PodcastDownloadService.h"
#include "PodcastStoreFile.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace vesk::PodcastLeftoverSweep {

namespace {

// Folders are listed only this far, so that a huge folder cannot hold the
// sweep up.
constexpr int kMaximumEntriesPerFolder = 100'000;

// Uses lstat, so a link is reported as a link and fails the folder and regular file checks of the
// callers.
std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Strictly before: with a cutoff of 100 s and 500 ns, a time of 100 s and 499 ns passes, while the
// cutoff itself does not.
bool isBefore(const timespec& time, const timespec& cutoff)
{
    return time.tv_sec < cutoff.tv_sec || (time.tv_sec == cutoff.tv_sec && time.tv_nsec < cutoff.tv_nsec);
}

// Removes the regular files in `folder` whose names start with `prefix`
// (and end with `suffix`) and that were last changed before `cutoff`.
int sweepFolder(const QString& folder, const QString& prefix, const QString& suffix, const timespec& cutoff)
{
    const std::optional<struct stat> folderStatus = statusOf(folder);
    if (!folderStatus || !S_ISDIR(folderStatus->st_mode))
        return 0;
    int removed = 0;
    int seen = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        // Counted ahead of the name filter, so files with other names use up the limit too.
        if (++seen > kMaximumEntriesPerFolder)
            break;
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // Asked again for each file, since it may have changed or gone since the listing.
        const std::optional<struct stat> status = statusOf(path);
        if (!status || !S_ISREG(status->st_mode) || !isBefore(status->st_mtim, cutoff))
            continue;
        // Counts only a call that succeeded and reported true; after an error the loop simply goes
        // on.
        if (VeskResult<bool> gone = VeskAtomicPersistence::removeItemIfPresent(path); gone && *gone)
            ++removed;
    }
    return removed;
}

timespec realtimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

int sweep(const QString& temporaryDirectory, const QString& downloadsDirectory, qint64 minimumAgeSeconds)
{
    timespec cutoff = realtimeNow();
    cutoff.tv_sec -= time_t(minimumAgeSeconds);
    return sweepChangedBefore(temporaryDirectory, downloadsDirectory, cutoff);
}

int sweepChangedBefore(const QString& temporaryDirectory, const QString& downloadsDirectory, timespec runStart)
{
    int removed = 0;
    if (!temporaryDirectory.isEmpty())
        removed += sweepFolder(temporaryDirectory, QStringLiteral("VeskNetwork-"), QStringLiteral(".tmp"), runStart);
    const std::optional<struct stat> downloads = statusOf(downloadsDirectory);
    if (!downloads || !S_ISDIR(downloads->st_mode))
        return removed;
    const QStringList folders = QDir(downloadsDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    int seen = 0;
    for (const QString& name : folders) {
        if (++seen > kMaximumEntriesPerFolder)
            break;
        removed += sweepFolder(downloadsDirectory + QLatin1Char('/') + name,
            QLatin1String(PodcastDownloadService::kStagingPrefix), QString(), runStart);
    }
    return removed;
}

int sweepDeadRuns(timespec runStart)
{
    const VeskResult<QString> temporary = VeskAppFolders::privateTemporaryDirectory();
    const VeskResult<QString> data = VeskAppFolders::dataDirectory();
    // A folder that cannot be determined becomes an empty path, and its half of the sweep is
    // skipped.
    return sweepChangedBefore(temporary ? *temporary : QString(),
        data ? PodcastStoreFile::downloadsDirectoryPath(*data) : QString(), runStart);
}

} // namespace vesk::PodcastLeftoverSweep
