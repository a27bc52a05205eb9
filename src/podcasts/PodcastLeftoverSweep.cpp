#include "PodcastLeftoverSweep.h"

#include "PodcastDownloadService.h"

#include <core/VeskAtomicPersistence.h>

#include <QDir>
#include <QFile>

#include <ctime>
#include <sys/stat.h>

namespace vesk::PodcastLeftoverSweep {

namespace {

// Folders are listed only this far, so that a huge folder cannot hold the
// sweep up.
constexpr int kMaximumEntriesPerFolder = 100'000;

std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Removes the old regular files in `folder` whose names start with
// `prefix` (and end with `suffix`).
int sweepFolder(const QString& folder, const QString& prefix, const QString& suffix, qint64 minimumAgeSeconds)
{
    const std::optional<struct stat> folderStatus = statusOf(folder);
    if (!folderStatus || !S_ISDIR(folderStatus->st_mode))
        return 0;
    const qint64 now = qint64(std::time(nullptr));
    int removed = 0;
    int seen = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (++seen > kMaximumEntriesPerFolder)
            break;
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<struct stat> status = statusOf(path);
        if (!status || !S_ISREG(status->st_mode) || now - qint64(status->st_mtime) < minimumAgeSeconds)
            continue;
        if (VeskResult<bool> gone = VeskAtomicPersistence::removeItemIfPresent(path); gone && *gone)
            ++removed;
    }
    return removed;
}

} // namespace

int sweep(const QString& temporaryDirectory, const QString& downloadsDirectory, qint64 minimumAgeSeconds)
{
    int removed = 0;
    if (!temporaryDirectory.isEmpty())
        removed += sweepFolder(temporaryDirectory, QStringLiteral("VeskNetwork-"), QStringLiteral(".tmp"),
            minimumAgeSeconds);
    const std::optional<struct stat> downloads = statusOf(downloadsDirectory);
    if (!downloads || !S_ISDIR(downloads->st_mode))
        return removed;
    const QStringList folders = QDir(downloadsDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    int seen = 0;
    for (const QString& name : folders) {
        if (++seen > kMaximumEntriesPerFolder)
            break;
        removed += sweepFolder(downloadsDirectory + QLatin1Char('/') + name,
            QLatin1String(PodcastDownloadService::kStagingPrefix), QString(), minimumAgeSeconds);
    }
    return removed;
}

} // namespace vesk::PodcastLeftoverSweep
