/*
 * Walks the cache folder once, removing stale staging files and empty cache files on the way and
 * collecting the rest. The collected files are then cut by count, newest first, and finally by
 * total size. The kept file stays out of the list, so no pass can delete it, yet it takes up one
 * place and its share of the budget. A stop request ends the work between files, leaving earlier
 * removals done.
 */
#include "state/preparedaudio/PreparedAudioCacheCleanup.h"

#include "core/VeskAtomicPersistence.h"
#include "platform/ffmpeg/FfmpegPcmConverter.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vesk::PreparedAudioCache {

namespace {

void remove(const QString& path)
{
    (void)VeskAtomicPersistence::removeItemIfPresent(path);
}

bool isCacheFileName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && name.size() > 4
        && name.right(4).compare(QLatin1String(".caf"), Qt::CaseInsensitive) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

bool isNewer(const CacheEntry& a, const CacheEntry& b)
{
    if (a.modifiedAt.tv_sec != b.modifiedAt.tv_sec)
        return a.modifiedAt.tv_sec > b.modifiedAt.tv_sec;
    if (a.modifiedAt.tv_nsec != b.modifiedAt.tv_nsec)
        return a.modifiedAt.tv_nsec > b.modifiedAt.tv_nsec;
    // The path settles equal times, so the outcome does not depend on the order in which readdir
    // lists the files.
    return a.path < b.path;
}

bool trimEntries(QList<CacheEntry>& entries, bool force, const std::stop_token& stop)
{
    // Without force the list grows to 128 before it is cut to 64, so a long walk sorts once per 64
    // additions rather than at each file. A file cut here has 64 newer ones ahead of it and would
    // fail the final count too.
    if (entries.size() <= kMaximumCacheFiles || (entries.size() < kWorkingListLimit && !force))
        return true;
    std::stable_sort(entries.begin(), entries.end(), isNewer);
    for (qsizetype i = kMaximumCacheFiles; i < entries.size(); ++i) {
        if (stop.stop_requested())
            return false;
        remove(entries[i].path);
    }
    entries.resize(kMaximumCacheFiles);
    return true;
}

void clean(const QString& cacheDirectory, const QString& keptPath, std::stop_token stop, qint64 nowSeconds)
{
    const QString folder = VeskAtomicPersistence::standardizedPath(cacheDirectory);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return;
    // Standardized like the folder, because the kept file is recognized by comparing path text.
    const QString kept = VeskAtomicPersistence::standardizedPath(keptPath);
    const QLatin1String stagingPrefix(ffmpeg::FfmpegPcmConverter::kStagingPrefix);
    QList<CacheEntry> entries;
    entries.reserve(kWorkingListLimit);
    std::optional<CacheEntry> keptEntry;

    // readdir's errors end the walk; what was collected still goes through
    // the passes below.
    while (const dirent* item = ::readdir(dir.get())) {
        if (stop.stop_requested())
            return;
        const QString name = QFile::decodeName(item->d_name);
        const bool staging = name.startsWith(stagingPrefix);
        if (!staging && !isCacheFileName(name))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (staging) {
            // A converter that is still writing touches its file all the time.
            if (nowSeconds - qint64(info.st_mtim.tv_sec) >= kStaleStagingSeconds)
                remove(path);
            continue;
        }
        if (info.st_size <= 0) {
            if (path != kept)
                remove(path);
            continue;
        }
        CacheEntry entry{path, qint64(info.st_size), info.st_mtim};
        if (path == kept) {
            keptEntry = entry;
            continue;
        }
        entries.append(entry);
        if (!trimEntries(entries, false, stop))
            return;
    }
    if (stop.stop_requested() || !trimEntries(entries, true, stop))
        return;
    // The forced trim returns without sorting when 64 or fewer entries are left, and both passes
    // below need newest first.
    std::stable_sort(entries.begin(), entries.end(), isNewer);
    if (stop.stop_requested())
        return;

    const qsizetype keepCount = keptEntry ? kMaximumCacheFiles - 1 : kMaximumCacheFiles;
    for (qsizetype i = keepCount; i < entries.size(); ++i) {
        if (stop.stop_requested())
            return;
        remove(entries[i].path);
    }
    if (entries.size() > keepCount)
        entries.resize(keepCount);

    // The kept file is charged first. If it alone exceeds the budget, each other file is removed.
    qint64 total = keptEntry ? keptEntry->size : 0;
    for (const CacheEntry& entry : entries) {
        if (stop.stop_requested())
            return;
        // Comparing with the remaining room avoids overflowing the sum. A file that does not fit
        // is skipped without ending the pass: at 30 GiB a 4 GiB file goes, but an older one of 1
        // GiB still stays.
        if (total <= kBudgetBytes && kBudgetBytes - total >= entry.size)
            total += entry.size;
        else
            remove(entry.path);
    }
}

} // namespace vesk::PreparedAudioCache
