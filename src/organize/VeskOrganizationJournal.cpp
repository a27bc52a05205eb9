/*
 * Records an organization run as JSON lines in a file inside the run's root, and keeps small
 * pointer and note files elsewhere that lead back to such runs after a kill. A journal starts with
 * one run line; temporaries, folders, intents and done marks are appended after it under a lock,
 * and become durable only with flush. Reading replays the lines in order into the state the run
 * had reached. Pointers, relink notes and undo notes share one format and one set of helpers, and
 * differ in their folder, their key and the check on the file name they lead to.
 */
#include "VeskOrganizationJournal.h"

#include "OrganizationPaths.h"
#include "VeskLibraryOrganizer.h"
#include "VeskOrganizationManifest.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskFileSystemFaults.h"
#include "core/VeskUuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

namespace {

const QString kJournalPrefix = QStringLiteral(".vesk-organize-journal-");
const QString kPointerSuffix = QStringLiteral(".json");
constexpr qint64 kPointerMaximumBytes = 65536;
// A journal of 250000 operations stays far below this.
constexpr qint64 kJournalLineMaximumBytes = 65536;

// Compact JSON escapes line breaks inside strings, so the newline added here is the only one and
// read can take each line as one record, even when a path contains a newline.
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

VeskError corrupt(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, path);
}

// Strictly below: the root itself is refused, and so is a path that is not already clean. With
// root "/m", "/m/a/../b" fails although it resolves to "/m/b", so one file cannot appear under two
// spellings.
bool isBelow(const QString& path, const QString& root)
{
    return VeskLibraryOrganizer::isSafeManifestPath(path) && QDir::cleanPath(path) == path
        && VeskLibraryOrganizer::isInsideRoot(path, root) && path != QDir::cleanPath(root);
}

} // namespace

// The manifest's view of the operation: number, temporary and the source's device and inode serve
// only the journal and are left out. The backup is set only when there is one, so that no empty
// path is recorded as a replaced file.
VeskOrganizationOperation VeskJournalOperation::manifestOperation() const
{
    VeskOrganizationOperation recorded;
    recorded.source = source;
    recorded.destination = destination;
    recorded.moved = moved;
    if (!backup.isEmpty())
        recorded.replacedBackup = backup;
    recorded.installedByteCount = size;
    recorded.installedSHA256 = sha256;
    return recorded;
}

QString VeskOrganizationJournal::fileName(const QString& runID)
{
    return kJournalPrefix + runID + QStringLiteral(".jsonl");
}

// The order matters: the lock is taken before the first line is written, and the journal is handed
// out only after its run line and its name in the folder have been synchronized. A failure after
// the lock closes the file through the destructor and leaves it in the root, where read takes a
// file without a whole first line as a run that never began.
VeskResult<std::unique_ptr<VeskOrganizationJournal>> VeskOrganizationJournal::create(
    const VeskFolderDescriptor& root, const QString& runID, const QString& manifestPath, bool move)
{
    const QString name = fileName(runID);
    VeskResult<int> fd = root.createExclusive(name, 0600);
    if (!fd)
        return fd.error();
    // Held while the run lives, so that a recovery never settles a live run.
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close and remove may overwrite errno.
        const int error = errno;
        ::close(*fd);
        (void)root.remove(name);
        return VeskError::posix(error, root.pathOf(name));
    }
    std::unique_ptr<VeskOrganizationJournal> journal(new VeskOrganizationJournal(*fd, root.pathOf(name)));
    QJsonObject first{{"type", "run"}, {"run", runID}, {"root", root.path()}, {"manifest", manifestPath},
        {"move", move}};
    if (VeskStatus written = journal->append(line(first)); !written)
        return written.error();
    if (VeskStatus flushed = journal->flush(); !flushed)
        return flushed.error();
    // Flushing the file does not cover its entry in the folder; without this step a power loss
    // could leave the synced journal without a name.
    if (VeskStatus synced = root.synchronize(); !synced)
        return synced.error();
    return journal;
}

// Closing the descriptor also releases the lock taken in create, which is what lets a recovery
// take over. The file itself stays.
VeskOrganizationJournal::~VeskOrganizationJournal()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// The lock is held until the last byte is written, so that lines from several threads never mix,
// even when the system takes a line in pieces. Success means handed to the system, not yet on the
// disk.
VeskStatus VeskOrganizationJournal::append(const QByteArray& bytes)
{
    std::lock_guard guard(m_lock);
    if (const int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::write, m_path))
        return VeskError::posix(error, m_path);
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(m_descriptor, bytes.constData() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat forever, so zero is reported as a full disk.
        if (written <= 0)
            return VeskError::posix(written < 0 ? errno : ENOSPC, m_path);
        offset += written;
    }
    return {};
}

// The path must be clean and strictly below the root; otherwise read refuses the whole journal,
// not just this line. The same holds for noteFolder.
VeskStatus VeskOrganizationJournal::noteTemporary(const QString& temporary)
{
    return append(line(QJsonObject{{"type", "temporary"}, {"path", temporary}}));
}

VeskStatus VeskOrganizationJournal::noteFolder(const QString& folder)
{
    return append(line(QJsonObject{{"type", "folder"}, {"path", folder}}));
}

// An intent repeated with the same number replaces the earlier one when the journal is read.
// Device and inode are written as text, such as "2049:77", to keep their full unsigned 64-bit
// range. An empty temporary or backup is left out and reads back as empty.
VeskStatus VeskOrganizationJournal::recordIntent(const VeskJournalOperation& operation)
{
    QJsonObject object{{"type", "intent"}, {"n", operation.number}, {"source", operation.source},
        {"destination", operation.destination}, {"size", operation.size}, {"sha256", operation.sha256},
        {"moved", operation.moved},
        {"sourceFile", QString::number(operation.sourceDevice) + QLatin1Char(':') + QString::number(operation.sourceInode)}};
    if (!operation.temporary.isEmpty())
        object.insert("temporary", operation.temporary);
    if (!operation.backup.isEmpty())
        object.insert("backup", operation.backup);
    return append(line(object));
}

// Counts only after an intent with the same number; read passes over a mark whose number it has
// not met.
VeskStatus VeskOrganizationJournal::recordDone(qint64 number)
{
    return append(line(QJsonObject{{"type", "done"}, {"n", number}}));
}

// An intent is sure to survive a power loss only once this has succeeded, so it has to come
// between recordIntent and the work that the intent describes. An injected failure takes the place
// of the real call.
VeskStatus VeskOrganizationJournal::flush()
{
    int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::fsync, m_path);
    if (error == 0 && ::fsync(m_descriptor) != 0)
        error = errno;
    return error == 0 ? VeskStatus() : VeskStatus(VeskError::posix(error, m_path));
}

// Replays the journal from the top. A complete line that is malformed, has an unknown type or
// names a path outside the root makes the whole journal corrupt, while an unfinished last line
// just ends the reading, as a kill in the middle of a write leaves one.
VeskResult<VeskJournalContents> VeskOrganizationJournal::read(const QString& path)
{
    if (const int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::read, path))
        return VeskError::posix(error, path);
    VeskResult<VeskOpenedFile> opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return opened.error();
    QFile file;
    if (!file.open(opened->descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened->descriptor);
        // The file object takes over the descriptor only when it opens, so until then closing it
        // is up to this function.
        return VeskError::posix(EIO, path);
    }
    VeskJournalContents contents;
    // Maps an operation's number to its index in the list, so that done marks and repeated intents
    // find it without a search while the list keeps the order of first intents.
    QHash<qint64, qsizetype> positions;
    bool first = true;
    while (!file.atEnd()) {
        const QByteArray text = file.readLine(kJournalLineMaximumBytes);
        // A line cut short by the end of the run is no line.
        if (!text.endsWith('\n'))
            break;
        // Text that is not a JSON object gives an empty object, whose empty type matches no branch
        // and ends as corrupt.
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        const QString type = object.value("type").toString();
        if (first) {
            if (type != QLatin1String("run"))
                return corrupt(path);
            contents.runID = object.value("run").toString();
            contents.root = object.value("root").toString();
            contents.manifestPath = object.value("manifest").toString();
            contents.move = object.value("move").toBool();
            // The journal must lie directly in the root it names, so one that was copied or moved
            // to another folder is refused. Every later path is checked against this root, which
            // is why it has to be settled first.
            if (!isUuidString(contents.runID) || !VeskLibraryOrganizer::isSafeManifestPath(contents.root)
                || OrganizationPaths::folderOf(path) != QDir::cleanPath(contents.root)
                || !isBelow(contents.manifestPath, contents.root))
                return corrupt(path);
            first = false;
        } else if (type == QLatin1String("temporary")) {
            const QString temporary = object.value("path").toString();
            if (!isBelow(temporary, contents.root))
                return corrupt(path);
            contents.temporaries.append(temporary);
        } else if (type == QLatin1String("folder")) {
            const QString folder = object.value("path").toString();
            if (!isBelow(folder, contents.root))
                return corrupt(path);
            contents.createdFolders.append(folder);
        } else if (type == QLatin1String("intent")) {
            VeskJournalOperation operation;
            // The default of -1 makes a missing or non-integer number fail the range check below;
            // the size works the same way.
            operation.number = object.value("n").toInteger(-1);
            operation.source = object.value("source").toString();
            operation.destination = object.value("destination").toString();
            operation.temporary = object.value("temporary").toString();
            operation.backup = object.value("backup").toString();
            operation.size = object.value("size").toInteger(-1);
            operation.sha256 = object.value("sha256").toString();
            operation.moved = object.value("moved").toBool();
            const QStringList file = object.value("sourceFile").toString().split(QLatin1Char(':'));
            bool deviceRead = false;
            bool inodeRead = false;
            if (file.size() == 2) {
                operation.sourceDevice = file.at(0).toULongLong(&deviceRead);
                operation.sourceInode = file.at(1).toULongLong(&inodeRead);
            }
            // The source may lie anywhere, since files are brought in from outside, but whatever
            // the run creates must be below the root. Both flags stay false unless "sourceFile"
            // had exactly two parts. Of the digest only the length is checked: 32 bytes as 64 hex
            // digits.
            if (operation.number < 0 || operation.size < 0 || !deviceRead || !inodeRead || operation.sha256.size() != 64
                || !VeskLibraryOrganizer::isSafeManifestPath(operation.source)
                || !isBelow(operation.destination, contents.root)
                || (!operation.temporary.isEmpty() && !isBelow(operation.temporary, contents.root))
                || (!operation.backup.isEmpty() && !isBelow(operation.backup, contents.root)))
                return corrupt(path);
            // The later intent takes over the earlier one's place as a whole, so each number
            // appears once in the result.
            if (const auto it = positions.constFind(operation.number); it != positions.cend()) {
                contents.operations[*it] = operation;
            } else {
                positions.insert(operation.number, contents.operations.size());
                contents.operations.append(operation);
            }
        } else if (type == QLatin1String("done")) {
            if (const auto it = positions.constFind(object.value("n").toInteger(-1)); it != positions.cend())
                contents.operations[*it].done = true;
        } else {
            return corrupt(path);
        }
    }
    // Reached without a run line. An empty file or a short fragment of, say, 40 bytes counts as a
    // run that never began; 70000 bytes without a newline exceed what one line may hold and are
    // corrupt.
    if (first) {
        // A run writes its first line before it does anything else, so a
        // journal that ends before that line is whole recorded no work.
        if (!file.atEnd() || file.size() >= kJournalLineMaximumBytes)
            return corrupt(path);
        contents.began = false;
    }
    return contents;
}

VeskResult<QString> VeskOrganizationJournal::defaultPointerFolder()
{
    return VeskAppFolders::privateDataFolder(QStringLiteral("Organizer"));
}

namespace {

// A pointer names, by the run's id, a file of that run (`key`: its path).
VeskStatus writeRunPointer(const QString& folder, const QString& runID, const char* key, const QString& path)
{
    const QByteArray data = QJsonDocument(QJsonObject{{"run", runID}, {QLatin1String(key), path}})
                                .toJson(QJsonDocument::Compact);
    // The run's id is both the file's name and part of its content, and the reader compares the
    // two.
    return VeskAtomicPersistence::write(data, folder + QLatin1Char('/') + runID + kPointerSuffix,
        kPointerMaximumBytes);
}

// The backup sibling goes too, so that no older version of the pointer is left behind, and the
// folder is synchronized to make the removal last. Failures are ignored: a pointer that stays is
// simply found again.
void removeRunPointer(const QString& folder, const QString& runID)
{
    const QString pointer = folder + QLatin1Char('/') + runID + kPointerSuffix;
    (void)VeskAtomicPersistence::removeItemIfPresent(pointer);
    (void)VeskAtomicPersistence::removeItemIfPresent(VeskAtomicPersistence::backupPath(pointer));
    (void)VeskAtomicPersistence::synchronizeDirectory(folder);
}

// The path a pointer's bytes name under `key`, when they name `runID` and a
// path safe for the organizer to follow.
std::optional<QString> runPointerPath(const QByteArray& data, const QString& runID, const char* key)
{
    if (data.size() > kPointerMaximumBytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QString path = object.value(QLatin1String(key)).toString();
    // A pointer renamed to another run's id is refused here, as is one without the key asked for,
    // whose path is then empty and not absolute.
    if (object.value("run").toString() != runID || !VeskLibraryOrganizer::isSafeManifestPath(path))
        return std::nullopt;
    return path;
}

// (run id, path) of every pointer in `folder` that `read` takes.
QList<std::pair<QString, QString>> runPointers(const QString& folder,
    std::optional<QString> (*read)(const QByteArray& data, const QString& runID))
{
    QList<std::pair<QString, QString>> found;
    // Hidden files are not listed, which keeps hidden backup siblings out of the result.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*") + kPointerSuffix}, QDir::Files);
    for (const QString& name : names) {
        const QString runID = name.chopped(kPointerSuffix.size());
        if (!isUuidString(runID))
            continue;
        const std::optional<QByteArray> data =
            VeskAtomicPersistence::readBoundedFile(folder + QLatin1Char('/') + name, kPointerMaximumBytes);
        // An unreadable or refused pointer is passed over, so that one bad file does not hide the
        // others.
        if (!data)
            continue;
        if (const std::optional<QString> path = read(*data, runID))
            found.append({runID, *path});
    }
    return found;
}

// The relink notes live in a folder of their own beside the pointers.
QString relinkNoteFolder(const QString& pointerFolder)
{
    return pointerFolder + QStringLiteral("/Relinks");
}

// Undo notes have the same key and the same reader as relink notes; the folder alone tells them
// apart.
QString undoNoteFolder(const QString& pointerFolder)
{
    return pointerFolder + QStringLiteral("/Undos");
}

VeskStatus writeNoteIn(const QString& folder, const QString& id, const QString& manifestPath)
{
    if (VeskStatus made = VeskAtomicPersistence::createParentDirectory(folder); !made)
        return made;
    return writeRunPointer(folder, id, "manifest", manifestPath);
}

// Removing a note that is not there skips the deletions and the synchronizing, so callers need not
// know whether one was written.
void removeNoteIn(const QString& folder, const QString& id)
{
    if (QFileInfo::exists(folder + QLatin1Char('/') + id + kPointerSuffix))
        removeRunPointer(folder, id);
}

} // namespace

VeskStatus VeskOrganizationJournal::writePointer(const QString& pointerFolder, const QString& runID,
    const QString& journalPath)
{
    return writeRunPointer(pointerFolder, runID, "journal", journalPath);
}

void VeskOrganizationJournal::removePointer(const QString& pointerFolder, const QString& runID)
{
    removeRunPointer(pointerFolder, runID);
}

// Looks only at the file's existence: a pointer whose content pointers() would refuse still
// counts.
bool VeskOrganizationJournal::hasPointer(const QString& pointerFolder, const QString& runID)
{
    return QFileInfo::exists(pointerFolder + QLatin1Char('/') + runID + kPointerSuffix);
}

// The journal's file name must be the one this run's id gives, so a pointer cannot lead to another
// run's journal or to some other file.
std::optional<QString> VeskOrganizationJournal::pointerJournal(const QByteArray& data, const QString& runID)
{
    std::optional<QString> journal = runPointerPath(data, runID, "journal");
    if (!journal || journal->section(QLatin1Char('/'), -1) != fileName(runID))
        return std::nullopt;
    return journal;
}

QList<std::pair<QString, QString>> VeskOrganizationJournal::pointers(const QString& pointerFolder)
{
    return runPointers(pointerFolder, &pointerJournal);
}

VeskStatus VeskOrganizationJournal::writeRelinkNote(const QString& pointerFolder, const QString& runID,
    const QString& manifestPath)
{
    return writeNoteIn(relinkNoteFolder(pointerFolder), runID, manifestPath);
}

void VeskOrganizationJournal::removeRelinkNote(const QString& pointerFolder, const QString& runID)
{
    removeNoteIn(relinkNoteFolder(pointerFolder), runID);
}

// Only the last part of the path is checked, against the manifest naming rule; whether the
// manifest exists is left to the caller. Undo notes are read through this as well.
std::optional<QString> VeskOrganizationJournal::relinkNoteManifest(const QByteArray& data, const QString& runID)
{
    std::optional<QString> manifest = runPointerPath(data, runID, "manifest");
    if (!manifest || !VeskOrganizationManifest::isManifestFileName(manifest->section(QLatin1Char('/'), -1)))
        return std::nullopt;
    return manifest;
}

QList<std::pair<QString, QString>> VeskOrganizationJournal::relinkNotes(const QString& pointerFolder)
{
    return runPointers(relinkNoteFolder(pointerFolder), &relinkNoteManifest);
}

// The undo's id takes the place of the run's id in the name and content. It must be a UUID, or
// undoNotes passes over the note.
VeskStatus VeskOrganizationJournal::writeUndoNote(const QString& pointerFolder, const QString& undoID,
    const QString& manifestPath)
{
    return writeNoteIn(undoNoteFolder(pointerFolder), undoID, manifestPath);
}

void VeskOrganizationJournal::removeUndoNote(const QString& pointerFolder, const QString& undoID)
{
    removeNoteIn(undoNoteFolder(pointerFolder), undoID);
}

QList<std::pair<QString, QString>> VeskOrganizationJournal::undoNotes(const QString& pointerFolder)
{
    return runPointers(undoNoteFolder(pointerFolder), &relinkNoteManifest);
}

} // namespace vesk
