#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// A file that an organization operation or its undo put at another path;
// the records that name `from` should name `to`.
struct VeskOrganizationPathChange {
    QString from;
    QString to;

    friend bool operator==(const VeskOrganizationPathChange&, const VeskOrganizationPathChange&) = default;
};

// What following moved files did to the records that name them.
struct VeskRelinkOutcome {
    // Records that could not follow (another record holds the new path).
    qint64 skippedCount = 0;
    // The records as they now are reached the disk. A relinker that only
    // counts (it keeps no records of its own) has nothing to save.
    bool saved = true;

    VeskRelinkOutcome() = default;
    VeskRelinkOutcome(qint64 skipped, bool savedToDisk = true) : skippedCount(skipped), saved(savedToDisk) { }
};

// What an undo did.
struct VeskOrganizationUndoReport {
    // Moved files put back at their source paths.
    qint64 restoredCount = 0;
    // Organized files removed because their source path holds the same bytes.
    qint64 removedCount = 0;
    // Replaced files put back from their backups.
    qint64 restoredBackupCount = 0;
    // Organized files left in place because their source path does not hold
    // the bytes that were organized (changed, replaced or gone): removing
    // them could lose the only copy.
    qint64 keptCount = 0;
    // Moved files now back at their sources, whose records were relinked.
    QList<VeskOrganizationPathChange> relinked;
    // Organized copies removed (their sources hold the same bytes), whose
    // records went.
    QStringList removedCopies;
    // Records that could not be relinked (the relinker's count).
    qint64 relinkSkippedCount = 0;
    // Folders the run had made, removed because they were empty again.
    qint64 removedFolderCount = 0;

    friend bool operator==(const VeskOrganizationUndoReport&, const VeskOrganizationUndoReport&) = default;
};

} // namespace vesk
