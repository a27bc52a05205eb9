#pragma once

#include "VeskOrganizationJournal.h"
#include "VeskOrganizationRunResult.h"
#include "VeskOrganizationUndoReport.h"
#include "VeskRootDirectory.h"
#include "VeskTargetNameRules.h"
#include "core/VeskMoveHold.h"

#include <QList>
#include <QString>

#include <stop_token>

namespace vesk {

struct LibraryTrackRecord;

// One organization run: plans the records in order, reads, hashes and copies
// the files on a pool of threads, and installs them one batch at a time in
// record order, each operation journalled before anything is touched. Used
// by `VeskLibraryOrganizer::organize`.
class VeskOrganizationRun {
public:
    struct Request {
        QList<LibraryTrackRecord> const* records = nullptr;
        QString root;
        QString pattern;
        bool move = false;
        bool replaceExisting = false;
        VeskOrganizationOptions options;
        // Points the records naming a moved file at its new path and saves
        // them (see VeskLibraryOrganizer::RecordRelinker).
        std::function<VeskRelinkOutcome(const QList<VeskOrganizationPathChange>&)> relinker;
        // Told of each file renamed into place, before the rename; may be none.
        VeskMoveHold* moveHold = nullptr;
    };

    static VeskOrganizationRunResult run(const Request& request, std::stop_token stop);
    // Whether a run of this process has written its pointer and has not yet
    // made its journal (it is probing its root): no unfinished run, which
    // recovery leaves alone.
    static bool isBeginning(const QString& runID);
};

// Brings an interrupted or ended run's journal to a settled state: operations
// whose destination holds the recorded bytes are finished (a moved source
// that is still the hashed file with those bytes is removed), the others are
// rolled back (a replaced file put back), every hidden copy is removed; then
// the manifest is written with the finished operations, and the journal and
// the run's pointer are removed. A failure leaves the journal and the pointer
// for a later attempt; once the journal has been read, the manifest is
// written even then, listing every operation the journal shows done (and
// those settled before the failure), and the result's manifest path is set.
// A journal that a live run still holds is left alone (fileWriteFileExists)
// unless `wait`, which waits for it.
VeskOrganizationRunResult settleOrganizationJournal(const QString& journalPath, const QString& pointerFolder,
    bool wait);

} // namespace vesk
