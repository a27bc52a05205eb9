#pragma once

#include "VeskOrganizationOperation.h"
#include "VeskRootDirectory.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vesk {

// One file operation of an organization run as its journal records it:
// written, with the digest of what is to be installed, before the
// destination's name or the source is touched.
struct VeskJournalOperation {
    qint64 number = 0;
    QString source;
    // Which file the source was when it was hashed.
    quint64 sourceDevice = 0;
    quint64 sourceInode = 0;
    QString destination;
    // The hidden copy that becomes the destination; empty when the source
    // itself is renamed into place.
    QString temporary;
    qint64 size = 0;
    QString sha256;
    // Where a replaced destination was kept; empty when nothing was replaced.
    QString backup;
    bool moved = false;
    // Set once the operation is finished (installed, and for a move the
    // source gone).
    bool done = false;

    // The operation as the manifest lists it once it stands.
    VeskOrganizationOperation manifestOperation() const;
};

// What a journal holds when it is read back.
struct VeskJournalContents {
    QString runID;
    QString root;
    QString manifestPath;
    bool move = false;
    // In the order their intents were written; a later intent of the same
    // number (a retry under another name) replaces the earlier one.
    QList<VeskJournalOperation> operations;
    // Every hidden copy the run began, finished or not.
    QStringList temporaries;
    // The folders the run made, in the order it made them.
    QStringList createdFolders;
    // False when the process died before the journal's first line was
    // whole: the run touched nothing, and only the journal is left to remove.
    bool began = true;
};

// The crash journal of one organization run, kept in the root as
// ".vesk-organize-journal-<run>.jsonl": one JSON object a line, each line
// written whole with one write(2). Lines survive the death of the process at
// once; `flush` makes them survive a power loss too. A torn last line is
// ignored when read back. Its calls may run on any thread.
class VeskOrganizationJournal {
public:
    static QString fileName(const QString& runID);

    // Creates the journal in the root (never over an existing file) with its
    // first line, and syncs it and the root.
    static VeskResult<std::unique_ptr<VeskOrganizationJournal>> create(const VeskFolderDescriptor& root,
        const QString& runID, const QString& manifestPath, bool move);
    ~VeskOrganizationJournal();

    const QString& path() const { return m_path; }

    // A hidden copy is about to be created at `temporary`.
    VeskStatus noteTemporary(const QString& temporary);
    // The run made the folder `folder` (it did not exist before).
    VeskStatus noteFolder(const QString& folder);
    VeskStatus recordIntent(const VeskJournalOperation& operation);
    VeskStatus recordDone(qint64 number);
    // fsync of the journal.
    VeskStatus flush();

    // Reads a journal back; paths are checked to be absolute and the
    // destinations, copies and backups to lie below the recorded root.
    static VeskResult<VeskJournalContents> read(const QString& path);

    // ---- Pointers: the unfinished runs of this user, as small files in
    // $XDG_DATA_HOME/Vesk/Organizer naming each journal.
    static VeskResult<QString> defaultPointerFolder();
    static VeskStatus writePointer(const QString& pointerFolder, const QString& runID, const QString& journalPath);
    static void removePointer(const QString& pointerFolder, const QString& runID);
    static bool hasPointer(const QString& pointerFolder, const QString& runID);
    // (run id, journal path) of every pointer in the folder.
    static QList<std::pair<QString, QString>> pointers(const QString& pointerFolder);
    // The journal a pointer's bytes name, when they name `runID` and that
    // run's journal at a safe path; none otherwise.
    static std::optional<QString> pointerJournal(const QByteArray& data, const QString& runID);

    // ---- Relink notes: the move runs whose moved files the library's
    // records may not follow yet on disk, as small files in the pointer
    // folder's "Relinks" naming each run's manifest. A note is written
    // before the run moves anything and goes once the records that follow
    // the moved files are saved (see VeskLibraryOrganizer::followMovedFiles).
    static VeskStatus writeRelinkNote(const QString& pointerFolder, const QString& runID, const QString& manifestPath);
    static void removeRelinkNote(const QString& pointerFolder, const QString& runID);
    // (run id, manifest path) of every note.
    static QList<std::pair<QString, QString>> relinkNotes(const QString& pointerFolder);
    // The manifest a relink note's bytes name, when they name `runID` and a
    // manifest at a safe path; none otherwise.
    static std::optional<QString> relinkNoteManifest(const QByteArray& data, const QString& runID);

    // ---- Undo notes: the undos that may have been killed, as small files in
    // the pointer folder's "Undos", each naming the manifest being undone
    // (in the relink notes' form, under the undo's own id). A note is
    // written before the undo moves anything and goes once the records that
    // follow the files it moved back are saved; a note left behind tells
    // the next start to remove the undo's hidden copies and to have the
    // records follow the files already back.
    static VeskStatus writeUndoNote(const QString& pointerFolder, const QString& undoID, const QString& manifestPath);
    static void removeUndoNote(const QString& pointerFolder, const QString& undoID);
    // (undo id, manifest path) of every note.
    static QList<std::pair<QString, QString>> undoNotes(const QString& pointerFolder);

private:
    VeskOrganizationJournal(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) { }
    VeskStatus append(const QByteArray& line);

    std::mutex m_lock;
    int m_descriptor = -1;
    QString m_path;
};

} // namespace vesk
