#pragma once

#include "core/VeskError.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// One file an organization installed: where it was and where it is now.
// Every library record and queue entry of `source` follows a moved file.
struct VeskOrganizedFile {
    QString source;
    QString destination;
    bool moved = false;
    friend bool operator==(const VeskOrganizedFile&, const VeskOrganizedFile&) = default;
};

// How an organization run (or the recovery of one) ended. A run that stops
// with an error still reports every file it installed.
struct VeskOrganizationRunResult {
    // The manifest's path; empty when the run could not begin.
    QString manifestPath;
    // The run's id: the name of its pointer and relink note.
    QString runID;
    // The files installed, in the order they were done.
    QList<VeskOrganizedFile> files;
    // Records already at their destination (or whose destination already
    // held their bytes in a copy).
    qint64 alreadyOrganizedCount = 0;
    // Records not organized: the source missing, a link, not a regular file
    // or not an audio file, or no destination name within the limits.
    qint64 skippedCount = 0;
    // Further records of a file organized once (segments of one CUE image).
    qint64 sharedFileCount = 0;
    // Records of library and queue that could not follow a moved file.
    qint64 relinkSkippedCount = 0;
    // The run stopped early because it was asked to.
    bool cancelled = false;
    // A killed undo's leftovers, not a run: `runID` is the undo's id, and
    // `files` are the files it had moved back (from the organized path to
    // the source).
    bool undo = false;
    std::optional<VeskError> error;

    bool ok() const { return !error.has_value(); }
};

// What a caller may change about a run; the defaults are the program's.
struct VeskOrganizationOptions {
    // Where the pointers to unfinished runs live; empty for
    // $XDG_DATA_HOME/Vesk/Organizer.
    QString pointerFolder;
    // Threads that read, hash and copy; 0 for one per core.
    int threadCount = 0;
    // Runs just before a file is given its final name (tests).
    std::function<void(const QString& destination)> beforeCommit;
};

} // namespace vesk
