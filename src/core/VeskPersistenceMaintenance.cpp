// Keeping the folders that hold state files tidy: temporary files that no
// live writer holds and surplus rollback copies are swept, unusable state
// files are moved aside as dated corrupt copies. Never deletes the only copy
// of content that may still be needed, and never fails the write that runs it.

#include "VeskAtomicPersistence.h"

#include "VeskPersistenceInternal.h"
#include "VeskPosixCalls.h"
#include "VeskStagingFileLock.h"
#include "VeskUptime.h"
#include "VeskUuid.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace vesk::VeskAtomicPersistence {

using namespace posixcalls;
using internal::kBackupStagingPrefix;
using internal::kDataStagingPrefix;
using internal::kReplacedPrefix;
using internal::kStagingPrefix;

namespace {

const QString kCorruptPrefix = QStringLiteral(".vesk-corrupt-");
constexpr qsizetype kUuidLength = 36;

double seconds(const struct timespec& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double wallClockNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return seconds(now);
}

// A dated file found in a folder, ordered newest first; equal dates by path.
struct DatedFile {
    QString url;
    QString destinationURL; // rollback copies only
    double modifiedAt = 0;
};

bool newerFirst(const DatedFile& a, const DatedFile& b)
{
    if (a.modifiedAt != b.modifiedAt)
        return a.modifiedAt > b.modifiedAt;
    return a.url < b.url;
}

// Lists the names of the direct children of `directory` (hidden ones
// included, nothing entered). Nothing when the folder cannot be opened.
class DirectoryListing {
public:
    explicit DirectoryListing(const QString& directory)
        : m_handle(::opendir(nativePath(directory).constData()))
    {
    }
    ~DirectoryListing()
    {
        if (m_handle)
            ::closedir(m_handle);
    }
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // The next child's name; nothing at the end or after an error.
    std::optional<QString> next()
    {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(m_handle);
            if (!entry)
                return std::nullopt;
            const char* name = entry->d_name;
            if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
                continue;
            return QFile::decodeName(name);
        }
    }

private:
    DIR* m_handle;
};

// The content modification date of a regular file that is not a link.
std::optional<double> regularFileModificationDate(const QString& path)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    return seconds(status.st_mtim);
}

// Whether `name` continues at `from` with a UUID and then `next` (or ends
// there when `next` is null).
bool hasUuidAt(const QString& name, qsizetype from, QChar next)
{
    constexpr qsizetype kUuidLength = 36;
    if (name.size() < from + kUuidLength + (next.isNull() ? 0 : 1))
        return false;
    if (QUuid::fromString(QStringView(name).mid(from, kUuidLength)).isNull())
        return false;
    return next.isNull() || name.at(from + kUuidLength) == next;
}

// The temporary files of the atomic write and of the streamed export, and
// those of the tag writer: a file rewritten whole (".vesk-<UUID>-<name>"), a
// container copy (".vesk-export-<UUID>.<ext>") and a backup on its way into
// place (".vesk-tag-backup-<UUID>[.<ext>]").
bool isWriterStagingName(const QString& name)
{
    static const QLatin1String rewritePrefix(".vesk-");
    static const QLatin1String exportPrefix(".vesk-export-");
    static const QLatin1String tagBackupPrefix(".vesk-tag-backup-");
    if (name.startsWith(kStagingPrefix) || name.startsWith(kBackupStagingPrefix)
        || name.startsWith(kDataStagingPrefix))
        return true;
    if (name.startsWith(exportPrefix))
        return hasUuidAt(name, exportPrefix.size(), QLatin1Char('.'));
    if (name.startsWith(tagBackupPrefix))
        return hasUuidAt(name, tagBackupPrefix.size(), QLatin1Char('.'))
            || (name.size() == tagBackupPrefix.size() + 36 && hasUuidAt(name, tagBackupPrefix.size(), QChar()));
    return name.startsWith(rewritePrefix) && hasUuidAt(name, rewritePrefix.size(), QLatin1Char('-'));
}

bool removeCounting(const QString& path)
{
    auto removed = removeItemIfPresent(path);
    return removed.ok() && *removed;
}

} // namespace

// ---- Throttle --------------------------------------------------------------

DirectoryMaintenanceThrottle& DirectoryMaintenanceThrottle::shared()
{
    static DirectoryMaintenanceThrottle* instance = new DirectoryMaintenanceThrottle; // never destroyed
    return *instance;
}

bool DirectoryMaintenanceThrottle::shouldScan(const QString& directory, double uptime)
{
    const auto found = m_lastScanUptimeByDirectory.constFind(directory);
    if (found != m_lastScanUptimeByDirectory.constEnd() && *found <= uptime && uptime - *found < kIntervalSeconds)
        return false;
    m_lastScanUptimeByDirectory.insert(directory, uptime);
    if (m_lastScanUptimeByDirectory.size() <= kMaximumTrackedDirectories)
        return true;
    auto oldest = m_lastScanUptimeByDirectory.end();
    for (auto it = m_lastScanUptimeByDirectory.begin(); it != m_lastScanUptimeByDirectory.end(); ++it) {
        if (it.key() == directory)
            continue;
        if (oldest == m_lastScanUptimeByDirectory.end() || it.value() < oldest.value())
            oldest = it;
    }
    if (oldest != m_lastScanUptimeByDirectory.end())
        m_lastScanUptimeByDirectory.erase(oldest);
    return true;
}

void DirectoryMaintenanceThrottle::forget(const QString& directory)
{
    m_lastScanUptimeByDirectory.remove(directory);
}

// ---- Names -----------------------------------------------------------------

std::optional<QString> destinationForReplacedCopy(const QString& path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    if (!fileName.startsWith(kReplacedPrefix))
        return std::nullopt;
    const QString rest = fileName.mid(kReplacedPrefix.size());
    if (rest.size() <= kUuidLength + 1 || rest.at(rest.size() - kUuidLength - 1) != QLatin1Char('-'))
        return std::nullopt;
    if (!isUuidString(QStringView(rest).right(kUuidLength)))
        return std::nullopt;
    const QString name = rest.left(rest.size() - kUuidLength - 1);
    if (name.isEmpty())
        return std::nullopt;
    return info.path() + QLatin1Char('/') + name;
}

bool isCorruptCopyName(const QString& fileName, const QString& name)
{
    const QString prefix = kCorruptPrefix + name + QLatin1Char('-');
    if (!fileName.startsWith(prefix))
        return false;
    // What follows must be exactly seconds, "-", UUID: a file whose own name
    // is `name` + "-" + more is a different file.
    const QStringView rest = QStringView(fileName).mid(prefix.size());
    if (rest.size() < kUuidLength + 2 || rest.at(rest.size() - kUuidLength - 1) != QLatin1Char('-'))
        return false;
    if (!isUuidString(rest.right(kUuidLength)))
        return false;
    const QStringView secondsText = rest.left(rest.size() - kUuidLength - 1);
    return !secondsText.isEmpty()
        && std::all_of(secondsText.begin(), secondsText.end(),
            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<VeskFileIdentity> fileIdentity(const QString& path)
{
    const int descriptor = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    const bool ok = ::fstat(descriptor, &status) == 0;
    closeFile(descriptor);
    if (!ok || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return std::nullopt;
    return VeskFileIdentity{static_cast<std::uint32_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// ---- Sweep -----------------------------------------------------------------

void removeStaleStagingFiles(const QString& directory)
{
    const QString folder = standardizedPath(directory);
    const double uptime = uptimeSeconds();
    DirectoryMaintenanceThrottle& throttle = DirectoryMaintenanceThrottle::shared();
    {
        std::lock_guard guard(throttle.lock());
        if (!throttle.shouldScan(folder, uptime))
            return;
    }
    DirectoryListing listing(folder);
    if (!listing.isOpen()) {
        std::lock_guard guard(throttle.lock());
        throttle.forget(folder); // so that the next write tries again
        return;
    }

    const double now = wallClockNow();
    int removed = 0;
    QHash<QString, std::vector<DatedFile>> rollbackGroups;
    while (auto name = listing.next()) {
        const bool isStaging = isWriterStagingName(*name);
        std::optional<QString> destination;
        if (!isStaging && name->startsWith(kReplacedPrefix)) {
            destination = destinationForReplacedCopy(folder + QLatin1Char('/') + *name);
            if (!destination)
                continue;
        } else if (!isStaging) {
            continue;
        }
        const QString child = folder + QLatin1Char('/') + *name;
        const auto modifiedAt = regularFileModificationDate(child);
        if (!modifiedAt)
            continue;
        const double age = now - *modifiedAt;
        // While its writer lives, a temporary file is held; one that no live
        // writer holds was left by a writer that died or could not clean up,
        // and the claim keeps any writer from taking it up while it goes.
        VeskStagingFileLock claim;
        const VeskStagingFileClaim holder = claimUnheldStagingFile(child, claim);
        if (holder == VeskStagingFileClaim::heldByWriter || holder == VeskStagingFileClaim::notAFile)
            continue;
        // Where locks cannot tell, only age shows that no writer is at work.
        const bool writerGone = holder == VeskStagingFileClaim::unheld;

        if (isStaging) {
            if ((writerGone || age >= kStagingMaximumAgeSeconds) && removeCounting(child))
                ++removed;
        } else {
            const auto copyIdentity = fileIdentity(child);
            const auto destinationIdentity = fileIdentity(*destination);
            if (copyIdentity && destinationIdentity && *copyIdentity == *destinationIdentity) {
                // A second link to the current file holds nothing of its own:
                // the commit it guarded never replaced the file, or put it back.
                if ((writerGone || age >= kReplacedCopyMaximumAgeSeconds) && removeCounting(child))
                    ++removed;
            } else if (destinationIdentity && age >= kReplacedCopyMaximumAgeSeconds) {
                // A commit that died after replacing its destination never
                // verified it, so its copy of the old content is kept a while.
                // While the destination is missing or empty the copy may be
                // the only content left, so only copies of a live
                // destination are aged out, the three newest kept.
                auto& group = rollbackGroups[*destination];
                group.push_back(DatedFile{child, *destination, *modifiedAt});
                std::sort(group.begin(), group.end(), newerFirst);
                if (group.size() > static_cast<std::size_t>(kRetainedCorruptCopies)) {
                    const DatedFile oldest = group.back();
                    group.pop_back();
                    if (fileIdentity(oldest.destinationURL) && removeCounting(oldest.url))
                        ++removed;
                }
            }
        }
        if (removed >= kMaximumRemovalsPerSweep)
            break;
    }
    if (removed > 0)
        (void)synchronizeDirectory(folder);
}

// ---- Corrupt copies --------------------------------------------------------

namespace {

void pruneCorruptCopiesKeeping(const QString& directory, const QString& name, const QString& justMoved)
{
    const QString folder = standardizedPath(directory);
    DirectoryListing listing(folder);
    if (!listing.isOpen())
        return;
    std::vector<DatedFile> copies;
    while (auto child = listing.next()) {
        if (!isCorruptCopyName(*child, name))
            continue;
        const QString path = folder + QLatin1Char('/') + *child;
        struct stat status {};
        if (::lstat(nativePath(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // A copy keeps its content's date through the move; the copy just
        // made counts as the newest so that it is never pruned at once.
        const double date = path == justMoved ? std::numeric_limits<double>::infinity() : seconds(status.st_mtim);
        copies.push_back(DatedFile{path, {}, date});
        std::sort(copies.begin(), copies.end(), newerFirst);
        if (copies.size() > static_cast<std::size_t>(kRetainedCorruptCopies)) {
            (void)removeItemIfPresent(copies.back().url);
            copies.pop_back();
        }
    }
}

} // namespace

void pruneCorruptCopies(const QString& directory, const QString& name)
{
    pruneCorruptCopiesKeeping(directory, name, {});
}

// The dated corrupt-copy name for `file` (standardized) beside it.
QString corruptCopyPath(const QString& file)
{
    const QFileInfo info(file);
    const qint64 secondsSince1970 = static_cast<qint64>(std::time(nullptr));
    return info.path() + QLatin1Char('/') + kCorruptPrefix + info.fileName() + QLatin1Char('-')
        + QString::number(secondsSince1970) + QLatin1Char('-') + makeUuidString();
}

std::optional<QString> moveCorruptFileAside(const QString& path)
{
    const QString file = standardizedPath(path);
    struct stat status {};
    if (::stat(nativePath(file).constData(), &status) != 0)
        return std::nullopt;
    auto opened = openRegularFile(file);
    if (!opened)
        return std::nullopt;
    closeFile(opened->descriptor);

    const QFileInfo info(file);
    const QString folder = info.path();
    const QString corrupt = corruptCopyPath(file);
    if (!renameItem(file, corrupt))
        return std::nullopt;
    if (!synchronizeDirectory(folder))
        return corrupt;
    pruneCorruptCopiesKeeping(folder, info.fileName(), corrupt);
    return corrupt;
}

std::optional<QString> moveBlockingEntryAside(const QString& path)
{
    const QString entry = standardizedPath(path);
    struct stat status {};
    if (::lstat(nativePath(entry).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    // rename(2) moves the entry itself: a link is not followed, a folder
    // keeps what it holds. Such copies hold no state of ours, so they are
    // never pruned: deleting one could delete the user's files.
    const QString aside = corruptCopyPath(entry);
    if (!renameItem(entry, aside))
        return std::nullopt;
    (void)synchronizeDirectory(QFileInfo(entry).path());
    return aside;
}

} // namespace vesk::VeskAtomicPersistence
