/*
 * Compares the downloaded paths named by episodes with the files on disk, in two passes. The first
 * opens each distinct referenced path to sort healthy from missing; the second walks the folder
 * and counts regular files that no episode names. Both passes rely on the same standardized path
 * form, which makes the set lookup and the prefix test meaningful. A cancellation discards the
 * report, whereas an unreadable entry or a walk error only leaves it with less counted.
 */
#include "PodcastStorageAudit.h"

#include "PodcastRecordLimits.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskTaskContext.h>

#include <QFile>
#include <QSet>

#include <filesystem>
#include <limits>

#include <unistd.h>

namespace vesk::PodcastStorageAudit {

namespace {

// Neither argument may be negative, or the subtraction could itself overflow. With the sum 10
// below the maximum, adding 25 sets it to the maximum.
void addSaturating(qint64& sum, qint64 value)
{
    if (value > std::numeric_limits<qint64>::max() - sum)
        sum = std::numeric_limits<qint64>::max();
    else
        sum += value;
}

} // namespace

VeskResult<PodcastStorageAuditReport> audit(const QList<PodcastSubscription>& subscriptions,
    qint64 activeDownloadCount, const QString& downloadsDirectory)
{
    // A set, so two episodes that name the same file count as one download and its size is added
    // once.
    QSet<QString> referenced;
    for (const PodcastSubscription& subscription : subscriptions) {
        for (const PodcastEpisode& episode : subscription.episodes) {
            if (episode.downloadedPath)
                referenced.insert(VeskAtomicPersistence::standardizedPath(*episode.downloadedPath));
        }
    }
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const QString folder = VeskAtomicPersistence::standardizedPath(downloadsDirectory);
    // The closing slash keeps a sibling such as "/data/pods-old/a.mp3" from passing as inside
    // "/data/pods".
    const QString prefix = folder + QLatin1Char('/');

    PodcastStorageAuditReport report;
    report.referencedDownloads = referenced.size();
    for (const QString& path : referenced) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        if (!path.startsWith(prefix))
            continue;
        const VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
        // Only the size found on opening is needed, so the descriptor is closed right after this
        // check.
        if (!opened)
            continue;
        ::close(opened->descriptor);
        if (opened->size < 1 || opened->size > PodcastRecordLimits::kMaximumDownloadedFileBytes)
            continue;
        ++report.healthyDownloads;
        addSaturating(report.totalBytes, opened->size);
    }
    // Paths outside the folder and files of an unacceptable size count as missing too: 5
    // referenced and 3 healthy give 2.
    report.missingReferencedDownloads = report.referencedDownloads - report.healthyDownloads;
    report.activeDownloads = std::max<qint64>(activeDownloadCount, 0);

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(QFile::encodeName(folder).toStdString());
    const fs::file_status rootStatus = fs::symlink_status(root, error);
    if (!fs::exists(rootStatus) || fs::is_symlink(rootStatus))
        return report; // no folder is followed through a link
    error.clear();
    // The iterator never follows a link into a folder, and skips what it
    // cannot read.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    qint64 walked = 0;
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        // Folders and links count towards the limit as well. Reaching it is no failure; the report
        // then covers the entries walked so far.
        if (++walked > kMaximumWalkedEntries)
            break;
        const fs::directory_entry& entry = *walk;
        std::error_code entryError;
        const fs::file_status status = entry.symlink_status(entryError);
        if (entryError || fs::is_symlink(status) || !fs::is_regular_file(status))
            continue;
        const QString path = VeskAtomicPersistence::standardizedPath(QFile::decodeName(entry.path().c_str()));
        // A referenced file is no orphan even when the first pass found it unhealthy, so it is not
        // reported twice.
        if (!path.startsWith(prefix) || referenced.contains(path))
            continue;
        ++report.orphanFiles;
        const std::uintmax_t size = entry.file_size(entryError);
        // A file whose size cannot be read still counts as an orphan but adds no bytes.
        if (!entryError && size > 0)
            addSaturating(report.orphanBytes,
                size > std::uintmax_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                            : qint64(size));
        if (report.orphanExamples.size() < kMaximumOrphanExamples)
            report.orphanExamples.append(QFile::decodeName(entry.path().filename().c_str()));
    }
    return report;
}

} // namespace vesk::PodcastStorageAudit
