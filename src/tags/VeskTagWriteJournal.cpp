#include "VeskTagWriteJournal.h"

#include "VeskMetadataWriter.h"
#include "VeskTagBackup.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskUuid.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <functional>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

using namespace posixcalls;

namespace {

const QLatin1String kEntrySuffix(".json");
// An entry while it is being written; renamed to its final name once whole
// and locked, so that a recovery never takes a live entry for a torn one.
const QLatin1String kEntryStagingPrefix(".entry-");
constexpr qint64 kEntryMaximumBytes = 65'536;
constexpr qsizetype kUuidLength = 36;

bool hasUuidAt(const QString& name, qsizetype from)
{
    return name.size() >= from + kUuidLength && isUuidString(QStringView(name).mid(from, kUuidLength));
}

// Whether `child` (a name in the file's folder) is a temporary file that a
// write of the file named `name` makes there; of any file when `name` is
// absent.
bool isWriterCopy(const QString& child, const std::optional<QString>& name)
{
    static const QLatin1String exportPrefix(".vesk-export-");
    static const QLatin1String dataPrefix(".vesk-data-staging-");
    static const QLatin1String rewritePrefix(".vesk-");
    if (child.startsWith(exportPrefix)) {
        if (!hasUuidAt(child, exportPrefix.size()))
            return false;
        const QStringView extension = QStringView(child).mid(exportPrefix.size() + kUuidLength);
        return name ? extension == QString(QLatin1Char('.') + QFileInfo(*name).suffix().left(32))
                    : extension.size() > 1 && extension.front() == QLatin1Char('.');
    }
    if (child.startsWith(dataPrefix))
        return child.size() == dataPrefix.size() + kUuidLength && hasUuidAt(child, dataPrefix.size());
    // A rewrite's copy carries the file's name, cut to fit a name's length.
    const qsizetype nameStart = rewritePrefix.size() + kUuidLength + 1;
    return child.startsWith(rewritePrefix) && hasUuidAt(child, rewritePrefix.size()) && child.size() > nameStart
        && child.at(nameStart - 1) == QLatin1Char('-')
        && (!name || name->startsWith(QStringView(child).mid(nameStart)));
}

bool isBackupOnItsWay(const QString& child)
{
    static const QLatin1String prefix(".vesk-tag-backup-");
    return child.startsWith(prefix) && hasUuidAt(child, prefix.size())
        && (child.size() == prefix.size() + kUuidLength || child.at(prefix.size() + kUuidLength) == QLatin1Char('.'));
}

QStringList hiddenNames(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Removes a writer's temporary file unless a live writer holds it.
bool removeUnheld(const QString& path)
{
    VeskStagingFileLock claim;
    const VeskStagingFileClaim holder = claimUnheldStagingFile(path, claim);
    if (holder == VeskStagingFileClaim::heldByWriter || holder == VeskStagingFileClaim::notAFile)
        return false;
    std::lock_guard guard(VeskAtomicPersistence::writeLock());
    const VeskResult<bool> removed = VeskAtomicPersistence::removeItemIfPresent(path);
    return removed && *removed;
}

bool nothingAt(const QString& path)
{
    struct stat status {};
    return ::lstat(nativePath(path).constData(), &status) != 0 && errno == ENOENT;
}

// A file the tag writer writes, whose rollback copy a run's recovery handles.
bool isWrittenByTagWriter(const QString& file)
{
    return VeskMetadataWriter::isWritableExtension(QFileInfo(file).suffix().toLower());
}

VeskResult<QString> entryFolder(const QString& folder)
{
    if (folder.isEmpty())
        return VeskTagWriteJournal::defaultFolder();
    if (VeskStatus made = VeskAtomicPersistence::createParentDirectory(folder); !made)
        return made.error();
    return folder;
}

} // namespace

// ---- Entries ---------------------------------------------------------------

VeskTagWriteJournal::Entry::Entry(Entry&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

VeskTagWriteJournal::Entry& VeskTagWriteJournal::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        finish();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

VeskTagWriteJournal::Entry::~Entry()
{
    finish();
}

void VeskTagWriteJournal::Entry::finish()
{
    if (m_descriptor < 0)
        return;
    // Removed while still locked, so that no recovery reads it meanwhile.
    // Its removal need not be durable: an entry that comes back after a
    // power loss only makes the next start look at one folder in vain.
    (void)VeskAtomicPersistence::removeItemIfPresent(m_path);
    closeFile(m_descriptor);
    m_descriptor = -1;
}

VeskResult<QString> VeskTagWriteJournal::defaultFolder()
{
    return VeskAppFolders::privateDataFolder(QStringLiteral("TagWriter"));
}

namespace {

// Makes an entry holding `data` durable under its final name, locked.
VeskResult<VeskTagWriteJournal::Entry> beginEntry(const QByteArray& data, const QString& folder,
    const std::function<VeskTagWriteJournal::Entry(int, QString, qint64)>& make)
{
    VeskResult<QString> directory = entryFolder(folder);
    if (!directory)
        return directory.error();
    const QString id = makeUuidString();
    const QString staged = *directory + QLatin1Char('/') + kEntryStagingPrefix + id;
    const QString path = *directory + QLatin1Char('/') + id + kEntrySuffix;
    const int descriptor = openFile(staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return VeskError::posix(errno, staged);
    auto fail = [&](const VeskError& error) -> VeskResult<VeskTagWriteJournal::Entry> {
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
        closeFile(descriptor);
        return error;
    };
    // Where files cannot be locked the entry still counts; a recovery then
    // cannot tell a live write's entry, but runs only before any write.
    (void)::flock(descriptor, LOCK_EX | LOCK_NB);
    if (VeskStatus written = writeAll(descriptor, data.constData(), std::size_t(data.size()), staged); !written)
        return fail(written.error());
    if (const int failed = syncDescriptor(descriptor, staged); failed != 0)
        return fail(VeskError::posix(failed, staged));
    if (VeskStatus renamed = VeskAtomicPersistence::renameItem(staged, path); !renamed)
        return fail(renamed.error());
    if (VeskStatus synced = VeskAtomicPersistence::synchronizeDirectory(*directory); !synced) {
        (void)VeskAtomicPersistence::removeItemIfPresent(path);
        closeFile(descriptor);
        return synced.error();
    }
    return make(descriptor, path, data.size());
}

} // namespace

VeskResult<VeskTagWriteJournal::Entry> VeskTagWriteJournal::begin(const QString& file, const QString& folder)
{
    return beginEntry(entryData(file), folder,
        [](int descriptor, QString path, qint64 size) { return Entry(descriptor, std::move(path), size); });
}

VeskResult<VeskTagWriteJournal::Entry> VeskTagWriteJournal::beginRun(const QString& audioFolder, const QString& folder)
{
    return beginEntry(folderLine(audioFolder), folder,
        [](int descriptor, QString path, qint64 size) { return Entry(descriptor, std::move(path), size); });
}

bool VeskTagWriteJournal::Entry::hasRoomFor(const QString& folder) const
{
    return m_descriptor >= 0 && m_size + folderLine(folder).size() <= kEntryMaximumBytes;
}

VeskStatus VeskTagWriteJournal::Entry::addFolder(const QString& folder)
{
    if (!hasRoomFor(folder))
        return VeskError::posix(ENOSPC, m_path);
    const QByteArray line = folderLine(folder);
    VeskStatus added = writeAll(m_descriptor, line.constData(), std::size_t(line.size()), m_path);
    if (added) {
        if (const int failed = syncDescriptor(m_descriptor, m_path); failed != 0)
            added = VeskError::posix(failed, m_path);
    }
    // A line that may be torn is never followed by another: the run goes on
    // in an entry of its own.
    m_size = added ? m_size + line.size() : kEntryMaximumBytes + 1;
    return added;
}

QByteArray VeskTagWriteJournal::entryData(const QString& file)
{
    return QJsonDocument(QJsonObject{{"file", VeskAtomicPersistence::standardizedPath(file)}})
        .toJson(QJsonDocument::Compact);
}

QByteArray VeskTagWriteJournal::folderLine(const QString& folder)
{
    return QJsonDocument(QJsonObject{{"folder", VeskAtomicPersistence::standardizedPath(folder)}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

QList<VeskTagWriteTarget> VeskTagWriteJournal::entryTargets(const QByteArray& data)
{
    QList<VeskTagWriteTarget> targets;
    if (data.size() > kEntryMaximumBytes)
        return targets;
    for (const QByteArray& line : data.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        VeskTagWriteTarget target;
        target.path = object.value("file").toString();
        if (target.path.isEmpty()) {
            target.path = object.value("folder").toString();
            target.folder = true;
        }
        if (target.path.startsWith(QLatin1Char('/')) && VeskPaths::isSafeLocalPath(target.path))
            targets.append(target);
    }
    return targets;
}

// ---- Recovery --------------------------------------------------------------

namespace {

// Clears what dead writes left in `folder`: of `only` (a file there), or of
// any file the tag writer writes when `only` is absent.
VeskTagWriteLeftovers clearLeftovers(const QString& folder, const std::optional<QString>& only, bool* restoreFailed)
{
    VeskTagWriteLeftovers result;
    const std::optional<QString> name = only ? std::optional(QFileInfo(*only).fileName()) : std::nullopt;
    bool changed = false;
    for (const QString& child : hiddenNames(folder, QStringLiteral(".vesk-*"))) {
        const QString copy = folder + QLatin1Char('/') + child;
        if (isWriterCopy(child, name)) {
            if (removeUnheld(copy))
                ++result.removedCount;
            continue;
        }
        const std::optional<QString> file = VeskAtomicPersistence::destinationForReplacedCopy(copy);
        if (!file || (only ? *file != *only : !isWrittenByTagWriter(*file)))
            continue;
        if (VeskAtomicPersistence::fileIdentity(*file)) {
            // The write's commit put the new file in place (or never began
            // to): the copy of the old one is not needed.
            if (removeUnheld(copy))
                ++result.removedCount;
            continue;
        }
        if (!nothingAt(*file))
            continue;
        VeskStagingFileLock claim;
        if (claimUnheldStagingFile(copy, claim) == VeskStagingFileClaim::heldByWriter)
            continue;
        std::lock_guard guard(VeskAtomicPersistence::writeLock());
        if (VeskAtomicPersistence::linkItem(copy, *file)) {
            ++result.restoredCount;
            changed = true;
        } else if (restoreFailed) {
            *restoreFailed = true;
        }
    }
    if (result.removedCount > 0 || changed)
        (void)VeskAtomicPersistence::synchronizeDirectory(folder);

    const QString backups = folder + QLatin1Char('/') + QLatin1String(kTagBackupFolderName);
    qint64 backupsRemoved = 0;
    for (const QString& child : hiddenNames(backups, QStringLiteral(".vesk-tag-backup-*")))
        if (isBackupOnItsWay(child) && removeUnheld(backups + QLatin1Char('/') + child))
            ++backupsRemoved;
    if (backupsRemoved > 0)
        (void)VeskAtomicPersistence::synchronizeDirectory(backups);
    result.removedCount += backupsRemoved;
    return result;
}

} // namespace

VeskTagWriteLeftovers VeskTagWriteJournal::removeLeftovers(const QString& path, bool* restoreFailed)
{
    const QString file = VeskAtomicPersistence::standardizedPath(path);
    return clearLeftovers(VeskAtomicPersistence::parentDirectory(file), file, restoreFailed);
}

VeskTagWriteLeftovers VeskTagWriteJournal::removeFolderLeftovers(const QString& folder, bool* restoreFailed)
{
    return clearLeftovers(VeskAtomicPersistence::standardizedPath(folder), std::nullopt, restoreFailed);
}

VeskTagWriteLeftovers VeskTagWriteJournal::recoverUnfinishedWrites(const QString& folder)
{
    VeskTagWriteLeftovers result;
    VeskResult<QString> directory = entryFolder(folder);
    if (!directory)
        return result;
    bool removedEntries = false;
    for (const QString& name : QDir(*directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString path = *directory + QLatin1Char('/') + name;
        const int descriptor = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // An entry a live write holds is that write's own.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            closeFile(descriptor);
            continue;
        }
        bool keep = false;
        if (name.endsWith(kEntrySuffix)) {
            const std::optional<QByteArray> data = VeskAtomicPersistence::readBoundedFile(path, kEntryMaximumBytes);
            for (const VeskTagWriteTarget& target : data ? entryTargets(*data) : QList<VeskTagWriteTarget>{}) {
                const VeskTagWriteLeftovers cleared
                    = target.folder ? removeFolderLeftovers(target.path, &keep) : removeLeftovers(target.path, &keep);
                result.removedCount += cleared.removedCount;
                result.restoredCount += cleared.restoredCount;
            }
        }
        // Anything else (an entry cut short while it was written, before
        // the write it was for began) is just removed.
        if (!keep) {
            (void)VeskAtomicPersistence::removeItemIfPresent(path);
            removedEntries = true;
        }
        closeFile(descriptor);
    }
    if (removedEntries)
        (void)VeskAtomicPersistence::synchronizeDirectory(*directory);
    return result;
}

} // namespace vesk
