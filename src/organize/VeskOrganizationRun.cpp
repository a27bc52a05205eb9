#include "VeskOrganizationRun.h"

#include "OrganizationPaths.h"
#include "OrganizationCueSheets.h"
#include "VeskFileTransfer.h"
#include "VeskLibraryOrganizer.h"
#include "VeskLibraryOrganizerError.h"
#include "VeskOrganizationManifest.h"
#include "VeskOrganizationTemplate.h"
#include "VeskPathComponent.h"
#include "VeskTargetProbe.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskAudioFileExtensions.h"
#include "core/VeskUuid.h"
#include "library/LibraryTrackRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// Operations installed between two syncs of the journal.
constexpr qsizetype kBatchOperations = 64;
// Files a reader may prepare ahead of the installer, per thread.
constexpr qsizetype kPreparedAheadPerThread = 4;
const QString kTemporaryPrefix = QStringLiteral(".vesk-organize-");
const QString kBackupStagingPrefix = QStringLiteral(".vesk-organize-backup-");

// The runs of this process between their pointer and their journal.
std::mutex g_beginningLock;
QSet<QString> g_beginningRuns;

using OrganizationPaths::joined;

QString withExtension(const QString& stem, const QString& extension)
{
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

// One file to organize, planned on the calling thread, prepared (read,
// hashed, copied) on a pool thread, installed on the calling thread.
struct Job {
    qint64 number = 0;
    QString source;
    QString sourceFolder;
    QString sourceName;
    VeskFileSnapshot planned;
    QString relativeFolder;
    QString stem;
    QString extension;
    // A sheet that travels names this file: it goes under its own name or
    // stays where it is.
    bool namedBySheet = false;
    // For a sheet, the job of the file it goes with (-1: that file is not
    // moved or copied by this run).
    qsizetype sheetOf = -1;
    // Set by the installer: the file stays where it is, and so do its sheets.
    bool keptInPlace = false;

    // Written by the pool thread before `prepared` is set.
    bool skip = false;
    std::optional<VeskError> error;
    bool rename = false;
    VeskFileSnapshot hashed;
    VeskFileDigest digest;
    QString temporaryName;
    std::shared_ptr<VeskFolderDescriptor> folder;
    std::shared_ptr<VeskFolderDescriptor> sourceDirectory;
};

// The names of a destination folder keyed as the target compares them.
class FolderNames {
public:
    explicit FolderNames(const VeskTargetNameRules& rules) : m_rules(rules) { }

    QHash<QString, QString>& of(const VeskFolderDescriptor& folder)
    {
        const std::optional<struct stat> st = folder.status();
        const auto id = st ? std::make_pair(static_cast<quint64>(st->st_dev), static_cast<quint64>(st->st_ino))
                           : std::make_pair(quint64(0), quint64(0));
        auto it = m_names.find(id);
        if (it == m_names.end()) {
            QHash<QString, QString> names;
            for (const QString& name : folder.entryNames())
                names.insert(m_rules.key(name), name);
            it = m_names.emplace(id, std::move(names)).first;
        }
        return it->second;
    }

private:
    VeskTargetNameRules m_rules;
    std::map<std::pair<quint64, quint64>, QHash<QString, QString>> m_names;
};

// A job of a batch on its way in: its destination name and how it goes there.
struct PendingInstall {
    Job* job = nullptr;
    VeskJournalOperation operation;
    QString name;
    bool adopted = false;
    bool replace = false;
    std::shared_ptr<VeskFolderDescriptor> backupFolder;
    QString backupName;
};

// The folders whose entries a batch changed, each once, to be synchronized.
using TouchedFolders = std::vector<const VeskFolderDescriptor*>;

void touchFolder(TouchedFolders& touched, const VeskFolderDescriptor* folder)
{
    if (std::find(touched.begin(), touched.end(), folder) == touched.end())
        touched.push_back(folder);
}

class Run {
public:
    Run(const VeskOrganizationRun::Request& request, std::stop_token stop) : m_request(request), m_stop(stop) { }

    VeskOrganizationRunResult execute();

private:
    VeskStatus begin();
    void plan();
    bool planJob(Job job, const QString& stem, const QString& relativeFolder);
    std::optional<QString> resolvedFolder(const QStringList& components);
    VeskResult<VeskFolderDescriptor> openCreating(const QString& relative);
    void prepare(Job& job);
    void work();
    std::optional<VeskError> install();
    VeskStatus installBatch(const std::vector<Job*>& batch);
    VeskStatus reserveDestination(Job& job, QSet<QString>& reserved, std::vector<PendingInstall>& pending);
    VeskStatus chooseDestinationName(const Job& job, const QHash<QString, QString>& names,
        const QSet<QString>& reserved, PendingInstall& entry, bool& alreadyThere) const;
    VeskStatus placeFile(const PendingInstall& entry, TouchedFolders& touched);
    // The watched folders' hold learns of the run's own rename before it is
    // made, so that the watcher's report of it is not written down and
    // followed a second time.
    void tellOfRename(const VeskFolderDescriptor& from, const QString& fromName, const VeskFolderDescriptor& to,
        const QString& toName) const
    {
        if (m_request.moveHold)
            m_request.moveHold->renaming(from.pathOf(fromName), to.pathOf(toName));
    }
    VeskStatus removeMovedSources(const std::vector<PendingInstall>& pending);
    VeskStatus makeBackup(const Job& job, const QString& existing, VeskJournalOperation& operation,
        std::shared_ptr<VeskFolderDescriptor>& backupFolder, QString& backupName);
    void writeManifestFromMemory();

    const VeskOrganizationRun::Request& m_request;
    std::stop_token m_stop;
    QString m_root;
    QString m_runID;
    QString m_manifestPath;
    QString m_pointerFolder;
    VeskRootDirectory m_rootDirectory;
    VeskTargetNameRules m_rules;
    std::unique_ptr<VeskOrganizationJournal> m_journal;
    VeskOrganizationRunResult m_result;
    std::vector<Job> m_jobs;
    std::unique_ptr<FolderNames> m_folderNames;
    // Resolved spelling of each planned folder, by the target's key of its
    // wanted relative path.
    QHash<QString, std::optional<QString>> m_resolvedFolders;
    // What the journal shows done, and the folders it notes, as this run
    // wrote them: the manifest's content should the journal not read back.
    QList<VeskOrganizationOperation> m_doneOperations;
    // Folders are made on the pool's threads too.
    std::mutex m_createdFoldersLock;
    QStringList m_createdFolders;

    // The pool's hand-over, guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_nextToPrepare = 0;
    size_t m_installed = 0;
    size_t m_ahead = 0;
    std::vector<char> m_prepared;
    bool m_stopping = false;
};

VeskStatus Run::begin()
{
    m_root = QDir::cleanPath(QDir(m_request.root).absolutePath());
    if (!QDir().mkpath(m_root))
        return VeskError::posix(errno ? errno : EACCES, m_root);
    VeskResult<VeskRootDirectory> root = VeskRootDirectory::open(m_root);
    if (!root)
        return root.error();
    m_rootDirectory = std::move(root.value());
    if (::faccessat(m_rootDirectory.folder().descriptor(), ".", W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EROFS || errno == EPERM))
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, m_root);

    const QUuid runID = makeUuid();
    m_runID = uuidString(runID);
    {
        std::lock_guard lock(g_beginningLock);
        g_beginningRuns.insert(m_runID);
    }
    const auto begun = qScopeGuard([this] {
        std::lock_guard lock(g_beginningLock);
        g_beginningRuns.remove(m_runID);
    });
    m_manifestPath = joined(m_root, VeskOrganizationManifest::fileName(runID));
    m_pointerFolder = m_request.options.pointerFolder;
    if (m_pointerFolder.isEmpty()) {
        VeskResult<QString> folder = VeskOrganizationJournal::defaultPointerFolder();
        if (!folder)
            return folder.error();
        m_pointerFolder = *folder;
    }

    // The journal exists, and is pointed at, before any audio file is
    // touched; the pointer comes first, so that no journal is ever unknown.
    // It comes before the probe of the root too: a run killed while its
    // probe files lie there leaves a pointer, whose recovery removes them.
    const QString journalPath = m_rootDirectory.folder().pathOf(VeskOrganizationJournal::fileName(m_runID));
    if (VeskStatus pointer = VeskOrganizationJournal::writePointer(m_pointerFolder, m_runID, journalPath); !pointer)
        return pointer;
    // A move also notes that the library has moves to follow, until the
    // records that follow them are saved: a kill after the last move, before
    // that save, must not leave the records at the old paths.
    const auto forget = [&] {
        VeskOrganizationJournal::removeRelinkNote(m_pointerFolder, m_runID);
        VeskOrganizationJournal::removePointer(m_pointerFolder, m_runID);
    };

    VeskResult<VeskTargetProbe> probe =
        VeskTargetProbe::probe(m_rootDirectory.folder().descriptor(), m_rootDirectory.path());
    if (!probe) {
        forget();
        return probe.error();
    }
    m_rules = probe->nameRules();
    m_folderNames = std::make_unique<FolderNames>(m_rules);
    if (m_request.move)
        if (VeskStatus noted = VeskOrganizationJournal::writeRelinkNote(m_pointerFolder, m_runID, m_manifestPath);
            !noted) {
            forget();
            return noted;
        }
    VeskResult<std::unique_ptr<VeskOrganizationJournal>> journal =
        VeskOrganizationJournal::create(m_rootDirectory.folder(), m_runID, m_manifestPath, m_request.move);
    if (!journal) {
        forget();
        return journal.error();
    }
    m_journal = std::move(journal.value());
    if (VeskStatus manifest = VeskLibraryOrganizer::writeManifest({}, m_manifestPath); !manifest)
        return manifest;
    m_result.manifestPath = m_manifestPath;
    return {};
}

// The folder below the root for these components: each level that exists
// under a name the target takes for the same (canonically equal, or
// case-folded where case does not count) keeps that spelling.
std::optional<QString> Run::resolvedFolder(const QStringList& components)
{
    QString wanted;
    QString resolved;
    bool exists = true;
    for (const QString& component : components) {
        wanted = joined(wanted, component);
        const QString key = m_rules.key(wanted);
        if (const auto it = m_resolvedFolders.constFind(key); it != m_resolvedFolders.cend()) {
            if (!it->has_value())
                return std::nullopt;
            resolved = **it;
            continue;
        }
        QString spelling = component;
        if (exists) {
            VeskResult<VeskFolderDescriptor> parent = m_rootDirectory.openFolder(resolved, false);
            if (parent) {
                const QHash<QString, QString>& names = m_folderNames->of(*parent);
                spelling = names.value(m_rules.key(component), component);
                exists = names.contains(m_rules.key(component));
            } else {
                exists = false;
            }
        }
        resolved = joined(resolved, spelling);
        m_resolvedFolders.insert(key, resolved);
    }
    return resolved;
}

// A job for the regular file at the cleaned path `source`, as `st` found it.
Job jobFor(qint64 number, const QString& source, const struct stat& st)
{
    Job job;
    job.number = number;
    job.source = source;
    job.sourceFolder = VeskAtomicPersistence::parentDirectory(source);
    job.sourceName = source.section(QLatin1Char('/'), -1);
    job.planned = VeskFileSnapshot::of(st);
    return job;
}

// Names the job's file `stem` (with its own extension) in the folder
// `relativeFolder` below the root and plans it, or counts it as already in
// place. False when it cannot be named within the limits (counted skipped).
bool Run::planJob(Job job, const QString& stem, const QString& relativeFolder)
{
    job.extension = QFileInfo(job.sourceName).suffix();
    const QString name = fittedFileName(stem, job.extension, m_rules);
    const QString destination = joined(joined(m_root, relativeFolder), name);
    if (name.isEmpty() || destination.toUtf8().size() > kDestinationPathByteLimit) {
        ++m_result.skippedCount;
        return false;
    }
    job.relativeFolder = relativeFolder;
    job.stem = job.extension.isEmpty() ? name : name.chopped(job.extension.size() + 1);
    // Already in place when the destination is the source itself,
    // whatever its spelling.
    struct stat there {};
    if (::lstat(QFile::encodeName(destination).constData(), &there) == 0
        && VeskFileSnapshot::of(there).sameFile(job.planned)) {
        ++m_result.alreadyOrganizedCount;
        return true;
    }
    m_jobs.push_back(std::move(job));
    return true;
}

void Run::plan()
{
    QSet<std::pair<quint64, quint64>> seenFiles;
    const qsizetype count = std::min<qsizetype>(m_request.records->size(), VeskLibraryOrganizer::kMaximumRecords);
    const AlbumTrackNumbers numbers = organizationTrackNumbers(*m_request.records, count, m_request.pattern, m_stop);
    OrganizationCueSheets sheets(*m_request.records, count);
    // Sheets follow the records in the journal's numbering.
    qint64 nextSheetNumber = count;
    LibraryTrackRecord numbered;
    for (qsizetype i = 0; i < count; ++i) {
        if (i % VeskLibraryOrganizer::kCancellationInterval == 0 && m_stop.stop_requested()) {
            m_result.cancelled = true;
            m_jobs.clear();
            return;
        }
        const LibraryTrackRecord& record = m_request.records->at(i);
        const QString source = QDir::cleanPath(record.path);
        struct stat st {};
        // Links, FIFOs and devices are looked at, never opened.
        if (!source.startsWith(QLatin1Char('/')) || !veskAudioFileExtensions().contains(QFileInfo(source).suffix().toLower())
            || ::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ++m_result.skippedCount;
            continue;
        }
        if (seenFiles.contains({quint64(st.st_dev), quint64(st.st_ino)})) {
            ++m_result.sharedFileCount;
            continue;
        }
        seenFiles.insert({quint64(st.st_dev), quint64(st.st_ino)});

        QStringList components = renderTemplate(m_request.pattern, numbers.numbered(record, numbered), m_rules)
                                     .split(QLatin1Char('/'));
        // A file a sheet names (a CUE image, or a file the library holds as
        // one track) keeps the name the sheet gives it.
        const bool ownName = sheets.keepsOwnName(source);
        const QString stem = ownName ? QFileInfo(source).completeBaseName() : components.constLast();
        components.removeLast();
        const std::optional<QString> folder = resolvedFolder(components);
        if (!folder) {
            ++m_result.skippedCount;
            continue;
        }
        Job file = jobFor(i, source, st);
        file.namedBySheet = ownName && sheets.isNamedBySheet(source);
        const auto fileJob = qsizetype(m_jobs.size());
        if (!planJob(std::move(file), stem, *folder) || !ownName)
            continue;
        const qsizetype sheetOf = qsizetype(m_jobs.size()) > fileJob ? fileJob : -1;
        for (const QString& sheet : sheets.takeSheetsNaming(source)) {
            struct stat sheetStat {};
            if (::lstat(QFile::encodeName(sheet).constData(), &sheetStat) != 0 || !S_ISREG(sheetStat.st_mode)
                || sheetStat.st_size == 0 || seenFiles.contains({quint64(sheetStat.st_dev), quint64(sheetStat.st_ino)}))
                continue;
            seenFiles.insert({quint64(sheetStat.st_dev), quint64(sheetStat.st_ino)});
            Job sheetJob = jobFor(nextSheetNumber++, sheet, sheetStat);
            sheetJob.sheetOf = sheetOf;
            planJob(std::move(sheetJob), QFileInfo(sheet).completeBaseName(), *folder);
        }
    }
}

// The folder below the root, made where missing; each folder made is
// journalled, so that an undo can take away what the run added once it is
// empty again, and nothing that was there before.
VeskResult<VeskFolderDescriptor> Run::openCreating(const QString& relative)
{
    QStringList made;
    VeskResult<VeskFolderDescriptor> folder = m_rootDirectory.openFolder(relative, true, &made);
    for (const QString& path : std::as_const(made)) {
        {
            std::lock_guard guard(m_createdFoldersLock);
            m_createdFolders.append(path);
        }
        if (VeskStatus noted = m_journal->noteFolder(path); !noted)
            return noted.error();
    }
    return folder;
}

void Run::prepare(Job& job)
{
    if (m_stop.stop_requested()) {
        job.error = VeskError::cancelled();
        return;
    }
    VeskResult<VeskFolderDescriptor> sourceDirectory = VeskFolderDescriptor::openPath(job.sourceFolder, true);
    if (!sourceDirectory) {
        job.skip = true;
        return;
    }
    job.sourceDirectory = std::make_shared<VeskFolderDescriptor>(std::move(sourceDirectory.value()));
    struct stat opened {};
    VeskResult<int> source = job.sourceDirectory->openForReading(job.sourceName, &opened);
    if (!source) {
        job.skip = true;
        return;
    }
    const int sourceFD = *source;
    const auto closeSource = qScopeGuard([&] { ::close(sourceFD); });
    job.hashed = VeskFileSnapshot::of(opened);
    if (!job.hashed.sameFile(job.planned)) {
        job.error = VeskLibraryOrganizerError::sourceChanged(job.source);
        return;
    }
    VeskResult<VeskFolderDescriptor> folder = openCreating(job.relativeFolder);
    if (!folder) {
        job.error = folder.error();
        return;
    }
    job.folder = std::make_shared<VeskFolderDescriptor>(std::move(folder.value()));
    const std::optional<struct stat> folderStatus = job.folder->status();
    job.rename = m_request.move && folderStatus && folderStatus->st_dev == opened.st_dev;

    const auto sourceUnchanged = [&]() -> bool {
        struct stat after {};
        return ::fstat(sourceFD, &after) == 0 && VeskFileSnapshot::of(after).unchanged(job.hashed);
    };
    if (job.rename) {
        VeskResult<VeskFileDigest> digest = VeskFileTransfer::hashDescriptor(sourceFD, job.source, m_stop);
        if (!digest) {
            job.error = digest.error();
            return;
        }
        if (!sourceUnchanged() || digest->byteCount != job.hashed.size) {
            job.error = VeskLibraryOrganizerError::sourceChanged(job.source);
            return;
        }
        job.digest = *digest;
    } else {
        const QString temporary = withExtension(kTemporaryPrefix + makeUuidString(), job.extension);
        if (VeskStatus noted = m_journal->noteTemporary(job.folder->pathOf(temporary)); !noted) {
            job.error = noted.error();
            return;
        }
        VeskResult<int> target = job.folder->createExclusive(temporary);
        if (!target) {
            job.error = target.error();
            return;
        }
        job.temporaryName = temporary;
        const int targetFD = *target;
        const auto closeTarget = qScopeGuard([&] { ::close(targetFD); });
        const QString targetPath = job.folder->pathOf(temporary);
        // One pass reads, hashes and writes; the source must not have moved
        // meanwhile, and the copy must read back from the storage the same.
        VeskResult<VeskFileDigest> digest =
            VeskFileTransfer::copyAndHash(sourceFD, job.source, targetFD, targetPath, m_stop);
        if (!digest) {
            job.error = digest.error();
            return;
        }
        if (!sourceUnchanged() || digest->byteCount != job.hashed.size) {
            job.error = VeskLibraryOrganizerError::sourceChanged(job.source);
            return;
        }
        VeskResult<VeskFileDigest> readBack = VeskFileTransfer::readBackPastCache(targetFD, targetPath, m_stop);
        if (!readBack) {
            job.error = readBack.error();
            return;
        }
        if (*readBack != *digest) {
            job.error = VeskLibraryOrganizerError::sourceChanged(job.source);
            return;
        }
        job.digest = *digest;
    }
    // An empty file is never installed: an empty result is what a failed
    // write looks like.
    if (job.digest.byteCount == 0)
        job.error = VeskError::file(VeskFileErrorCode::fileWriteUnknown, job.source);
}

void Run::work()
{
    for (;;) {
        size_t index;
        {
            std::unique_lock guard(m_lock);
            m_changed.wait(guard, [&] {
                return m_stopping || m_nextToPrepare >= m_jobs.size() || m_nextToPrepare < m_installed + m_ahead;
            });
            if (m_stopping || m_nextToPrepare >= m_jobs.size())
                return;
            index = m_nextToPrepare++;
        }
        prepare(m_jobs[index]);
        {
            std::lock_guard guard(m_lock);
            m_prepared[index] = 1;
        }
        m_changed.notify_all();
    }
}

std::optional<VeskError> Run::install()
{
    size_t index = 0;
    while (index < m_jobs.size()) {
        if (m_stop.stop_requested()) {
            m_result.cancelled = true;
            return std::nullopt;
        }
        std::vector<Job*> batch;
        std::optional<VeskError> failure;
        const size_t first = index;
        {
            std::unique_lock guard(m_lock);
            m_changed.wait(guard, [&] { return m_prepared[index] != 0; });
            while (index < m_jobs.size() && qsizetype(batch.size()) < kBatchOperations && m_prepared[index]) {
                Job& job = m_jobs[index];
                if (job.error && job.error->isCancelled()) {
                    m_result.cancelled = true;
                    break;
                }
                if (job.error) {
                    failure = job.error;
                    break;
                }
                ++index;
                if (job.skip) {
                    ++m_result.skippedCount;
                    job.keptInPlace = true;
                } else {
                    batch.push_back(&job);
                }
            }
            m_installed = index;
        }
        m_changed.notify_all();
        const VeskStatus installed = batch.empty() ? VeskStatus() : installBatch(batch);
        // Descriptors go with their files, so that a long run holds only the
        // few of the files in hand.
        for (size_t done = first; done < index; ++done) {
            m_jobs[done].folder.reset();
            m_jobs[done].sourceDirectory.reset();
        }
        if (!installed)
            return installed.error();
        if (failure)
            return failure;
        if (m_result.cancelled)
            return std::nullopt;
    }
    return std::nullopt;
}

VeskStatus Run::makeBackup(const Job& job, const QString& existing, VeskJournalOperation& operation,
    std::shared_ptr<VeskFolderDescriptor>& backupFolder, QString& backupName)
{
    const QString relative = joined(joined(VeskOrganizationManifest::backupsFolderName(), m_runID), job.relativeFolder);
    VeskResult<VeskFolderDescriptor> folder = openCreating(relative);
    if (!folder)
        return folder.error();
    backupFolder = std::make_shared<VeskFolderDescriptor>(std::move(folder.value()));
    const QString stem = QFileInfo(existing).completeBaseName();
    const QString extension = QFileInfo(existing).suffix();
    backupName = existing;
    for (int n = 2; backupFolder->entryStatus(backupName); ++n)
        backupName = n <= VeskLibraryOrganizer::kLastConflictNumber
            ? withExtension(stem + QLatin1Char(' ') + QString::number(n), extension)
            : withExtension(stem + QLatin1Char('-') + makeUuidString(), extension);
    operation.backup = backupFolder->pathOf(backupName);
    return {};
}

// Installs a batch in four steps: names chosen and intents journaled, the
// files put in place, moved sources removed, the operations marked done.
VeskStatus Run::installBatch(const std::vector<Job*>& batch)
{
    std::vector<PendingInstall> pending;
    // Names given in this batch, not on disk until it is installed.
    QSet<QString> reserved;
    for (Job* job : batch)
        if (VeskStatus reservedOne = reserveDestination(*job, reserved, pending); !reservedOne)
            return reservedOne;
    if (pending.empty())
        return {};
    if (VeskStatus flushed = m_journal->flush(); !flushed)
        return flushed;

    TouchedFolders touched;
    for (const PendingInstall& entry : pending)
        if (VeskStatus placed = placeFile(entry, touched); !placed)
            return placed;
    if (VeskStatus synced = synchronizeFolders(touched); !synced)
        return synced;

    if (VeskStatus removed = removeMovedSources(pending); !removed)
        return removed;
    // The removals and the completions become durable with the next
    // batch's journal sync (or the settling at the end); until then a
    // recovery checks these operations again and comes to the same end.
    for (const PendingInstall& entry : pending) {
        if (VeskStatus done = m_journal->recordDone(entry.operation.number); !done)
            return done;
        m_doneOperations.append(entry.operation.manifestOperation());
    }
    return {};
}

// Chooses the job's destination name and journals the intent, or counts a
// file that is already where it belongs.
VeskStatus Run::reserveDestination(Job& job, QSet<QString>& reserved, std::vector<PendingInstall>& pending)
{
    const auto dropTemporary = [&] {
        if (!job.temporaryName.isEmpty())
            (void)job.folder->remove(job.temporaryName);
    };
    const auto keepInPlace = [&] {
        dropTemporary();
        job.keptInPlace = true;
        ++m_result.skippedCount;
        return VeskStatus();
    };
    // A sheet goes only where the file it names goes.
    if (job.sheetOf >= 0 && m_jobs[size_t(job.sheetOf)].keptInPlace)
        return keepInPlace();
    QHash<QString, QString>& names = m_folderNames->of(*job.folder);
    PendingInstall entry;
    entry.job = &job;
    bool alreadyThere = false;
    if (VeskStatus chosen = chooseDestinationName(job, names, reserved, entry, alreadyThere); !chosen)
        return chosen;
    // Under any other name, the sheet would name a file that is not there.
    if (job.namedBySheet && !alreadyThere && entry.name != job.sourceName)
        return keepInPlace();
    if (alreadyThere || (entry.adopted && !m_request.move)) {
        dropTemporary();
        ++m_result.alreadyOrganizedCount;
        return {};
    }
    if (entry.adopted) {
        dropTemporary();
        job.temporaryName.clear();
    }
    VeskJournalOperation& operation = entry.operation;
    operation.number = job.number;
    operation.source = job.source;
    operation.sourceDevice = job.hashed.device;
    operation.sourceInode = job.hashed.inode;
    operation.destination = job.folder->pathOf(entry.name);
    operation.temporary = job.temporaryName.isEmpty() ? QString() : job.folder->pathOf(job.temporaryName);
    operation.size = job.digest.byteCount;
    operation.sha256 = job.digest.sha256;
    operation.moved = m_request.move;
    if (entry.replace)
        if (VeskStatus backup = makeBackup(job, entry.name, operation, entry.backupFolder, entry.backupName); !backup)
            return backup;
    if (VeskStatus recorded = m_journal->recordIntent(operation); !recorded)
        return recorded;
    names.insert(m_rules.key(entry.name), entry.name);
    reserved.insert(job.folder->pathOf(m_rules.key(entry.name)));
    pending.push_back(std::move(entry));
    return {};
}

// The first free name of the job's file in its folder: its own, then
// numbered ones. Sets `alreadyThere` when the file itself is found there,
// `entry.adopted` when a copy of its bytes is, `entry.replace` when the
// first name is taken and replacing was asked for.
VeskStatus Run::chooseDestinationName(const Job& job, const QHash<QString, QString>& names,
    const QSet<QString>& reserved, PendingInstall& entry, bool& alreadyThere) const
{
    for (int n = 1; n <= VeskLibraryOrganizer::kLastConflictNumber + 1 && entry.name.isEmpty(); ++n) {
        const QString candidate = n == 1 ? withExtension(job.stem, job.extension)
            : n <= VeskLibraryOrganizer::kLastConflictNumber
            ? withExtension(job.stem + QLatin1Char(' ') + QString::number(n), job.extension)
            : withExtension(job.stem + QLatin1Char('-') + makeUuidString(), job.extension);
        if (reserved.contains(job.folder->pathOf(m_rules.key(candidate))))
            continue;
        const QString existing = names.value(m_rules.key(candidate));
        const std::optional<struct stat> st = existing.isEmpty() ? std::nullopt : job.folder->entryStatus(existing);
        if (!st) {
            entry.name = candidate;
            break;
        }
        if (st->st_dev == job.hashed.device && st->st_ino == job.hashed.inode) {
            alreadyThere = true;
            break;
        }
        if (n == 1 && !S_ISREG(st->st_mode))
            return VeskLibraryOrganizerError::unsafeFile(job.folder->pathOf(existing));
        // A destination that already holds these bytes (an earlier,
        // interrupted run) is taken as the installed copy.
        if (S_ISREG(st->st_mode) && st->st_size == job.digest.byteCount) {
            struct stat opened {};
            if (VeskResult<int> fd = job.folder->openForReading(existing, &opened)) {
                // Not cut short by a stop: a half-read file would look different.
                VeskResult<VeskFileDigest> there = VeskFileTransfer::hashDescriptor(*fd, existing);
                ::close(*fd);
                if (there && *there == job.digest) {
                    entry.name = existing;
                    entry.adopted = true;
                    break;
                }
            }
        }
        if (n == 1 && m_request.replaceExisting) {
            entry.name = existing;
            entry.replace = true;
            break;
        }
    }
    return {};
}

// Puts one file under its destination name: renamed from its source or its
// temporary copy, over a backed-up file when replacing.
VeskStatus Run::placeFile(const PendingInstall& entry, TouchedFolders& touched)
{
    Job& job = *entry.job;
    if (entry.adopted)
        return {};
    if (m_request.options.beforeCommit)
        m_request.options.beforeCommit(entry.operation.destination);
    // The folder must still be the one below the root that was opened.
    VeskResult<VeskFolderDescriptor> again = m_rootDirectory.openFolder(job.relativeFolder, false);
    const std::optional<struct stat> held = job.folder->status();
    const std::optional<struct stat> current = again ? again->status() : std::nullopt;
    if (!held || !current || held->st_dev != current->st_dev || held->st_ino != current->st_ino)
        return VeskLibraryOrganizerError::unsafeFile(job.folder->path());
    if (entry.replace && job.rename) {
        const std::optional<struct stat> source = job.sourceDirectory->entryStatus(job.sourceName);
        if (!source || !VeskFileSnapshot::of(*source).sameContent(job.hashed))
            return VeskLibraryOrganizerError::sourceChanged(job.source);
    }
    if (entry.replace) {
        if (VeskStatus linked = job.folder->link(entry.name, *entry.backupFolder, entry.backupName); !linked)
            return linked;
        if (VeskStatus synced = entry.backupFolder->synchronize(); !synced)
            return synced;
        const VeskFolderDescriptor& from = job.rename ? *job.sourceDirectory : *job.folder;
        const QString fromName = job.rename ? job.sourceName : job.temporaryName;
        tellOfRename(from, fromName, *job.folder, entry.name);
        if (VeskStatus replaced = from.renameReplacing(fromName, *job.folder, entry.name); !replaced)
            return replaced;
        touchFolder(touched, &from);
    } else if (job.rename) {
        const std::optional<struct stat> source = job.sourceDirectory->entryStatus(job.sourceName);
        if (!source || !VeskFileSnapshot::of(*source).sameContent(job.hashed))
            return VeskLibraryOrganizerError::sourceChanged(job.source);
        tellOfRename(*job.sourceDirectory, job.sourceName, *job.folder, entry.name);
        if (VeskStatus renamed = job.sourceDirectory->renameNoReplace(job.sourceName, *job.folder, entry.name);
            !renamed)
            return renamed;
        touchFolder(touched, job.sourceDirectory.get());
    } else {
        tellOfRename(*job.folder, job.temporaryName, *job.folder, entry.name);
        if (VeskStatus renamed = job.folder->renameNoReplace(job.temporaryName, *job.folder, entry.name); !renamed)
            return renamed;
    }
    touchFolder(touched, job.folder.get());
    return {};
}

// A moved source goes only once its copy is in place and only while it is
// still the file that was hashed.
VeskStatus Run::removeMovedSources(const std::vector<PendingInstall>& pending)
{
    for (const PendingInstall& entry : pending) {
        const Job& job = *entry.job;
        if (!m_request.move || (job.rename && !entry.adopted))
            continue;
        const std::optional<struct stat> source = job.sourceDirectory->entryStatus(job.sourceName);
        if (!source || !VeskFileSnapshot::of(*source).sameContent(job.hashed))
            return VeskLibraryOrganizerError::sourceChanged(job.source);
        VeskResult<bool> removed = job.sourceDirectory->remove(job.sourceName);
        if (!removed)
            return removed.error();
        if (!*removed)
            return VeskError::file(VeskFileErrorCode::fileNoSuchFile, job.source);
    }
    return {};
}

// For a journal that cannot be read back (or whose root cannot be opened
// again): the manifest lists what this run itself recorded done, so that an
// undo can reverse it. The journal and its pointer stay, and a later
// recovery settles the rest.
void Run::writeManifestFromMemory()
{
    if (VeskLibraryOrganizer::writeManifest(m_doneOperations, m_manifestPath, m_createdFolders).ok()) {
        m_result.files.clear();
        for (const VeskOrganizationOperation& operation : std::as_const(m_doneOperations))
            m_result.files.append(VeskOrganizedFile{operation.source, operation.destination, operation.moved});
    }
}

VeskOrganizationRunResult Run::execute()
{
    if (VeskStatus started = begin(); !started) {
        if (m_journal) {
            (void)m_rootDirectory.folder().remove(VeskOrganizationJournal::fileName(m_runID));
            VeskOrganizationJournal::removeRelinkNote(m_pointerFolder, m_runID);
            VeskOrganizationJournal::removePointer(m_pointerFolder, m_runID);
        }
        m_result.manifestPath.clear();
        m_result.error = started.error();
        return m_result;
    }
    plan();

    std::optional<VeskError> failure;
    if (!m_jobs.empty()) {
        int threads = m_request.options.threadCount > 0 ? m_request.options.threadCount
                                                        : int(std::max(1u, std::thread::hardware_concurrency()));
        threads = int(std::min<size_t>(size_t(threads), m_jobs.size()));
        m_ahead = size_t(threads) * kPreparedAheadPerThread;
        m_prepared.assign(m_jobs.size(), 0);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([this] { work(); });
        failure = install();
        if (!failure)
            if (VeskStatus flushed = m_journal->flush(); !flushed)
                failure = flushed.error();
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : pool)
            thread.join();
    }
    m_jobs.clear();
    m_journal.reset();

    // Whatever the ending, the journal decides what stands.
    VeskOrganizationRunResult settled =
        settleOrganizationJournal(joined(m_root, VeskOrganizationJournal::fileName(m_runID)), m_pointerFolder, true);
    m_result.files = settled.files;
    m_result.runID = m_runID;
    if (settled.error && settled.manifestPath.isEmpty())
        writeManifestFromMemory();
    // Moved files are followed by their records however the run ended, and
    // the run is done only once those records are saved.
    m_result.relinkSkippedCount =
        VeskLibraryOrganizer::followMovedFiles(m_result, m_request.relinker, m_pointerFolder);
    if (failure)
        m_result.error = failure;
    else if (settled.error)
        m_result.error = settled.error;
    return m_result;
}

} // namespace

bool VeskOrganizationRun::isBeginning(const QString& runID)
{
    std::lock_guard lock(g_beginningLock);
    return g_beginningRuns.contains(runID);
}

VeskOrganizationRunResult VeskOrganizationRun::run(const Request& request, std::stop_token stop)
{
    Run run(request, stop);
    return run.execute();
}

} // namespace vesk
