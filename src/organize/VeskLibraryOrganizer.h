#pragma once

#include "VeskOrganizationOperation.h"
#include "VeskOrganizationPreview.h"
#include "VeskOrganizationUndoReport.h"
#include "VeskOrganizerFileDigest.h"
#include "VeskOrganizationRunResult.h"
#include "VeskTargetNameRules.h"
#include "core/VeskMoveHold.h"
#include "core/VeskResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <stop_token>

namespace vesk {

struct LibraryTrackRecord;

// Files library records into a template's folder tree below a chosen root.
// Keeps no state between calls; one call at a time.
class VeskLibraryOrganizer {
public:
    // Finishes or rolls back unfinished organization runs (their journals)
    // before an undo reads a manifest; given the manifest's folder.
    using RecoveryHook = std::function<VeskStatus(const QString& organizationRoot)>;
    // Points the records of library and queue that name a moved file at its
    // new path and saves them; returns how many records it had to skip and
    // whether they reached the disk. Called by the run and the undo, on
    // their thread, with what they moved, also when they stop early; an
    // implementation hands the work to the library's thread and waits for
    // the save.
    using RecordRelinker = std::function<VeskRelinkOutcome(const QList<VeskOrganizationPathChange>& changes)>;
    // Taken by a run and by an undo before they touch any file, and let go
    // once the records have followed what they moved (or could not): those
    // who watch the folders hold back meanwhile, so that a moved file is
    // not taken for a new one at its new path. A run and an undo tell the
    // hold of each file they rename, before they rename it. Called on their
    // thread.
    using MoveHold = std::function<std::shared_ptr<VeskMoveHold>()>;
    // Told which organized copies an undo removed (their sources hold the
    // same bytes): the records of library and queue that name them go,
    // but for those the user has touched since. Called on the undo's
    // thread, before the watchers are let go.
    using RecordRemover = std::function<void(const QStringList& paths)>;

    static constexpr qsizetype kMaximumRecords = 250000;
    static constexpr int kCancellationInterval = 64;
    static constexpr int kLastConflictNumber = 100000;
    static constexpr qsizetype kPreviewSampleCount = 8;

    // Whether `path` lies at or below `root`, both with "." and ".." resolved
    // as text (links are not followed).
    static bool isInsideRoot(const QString& path, const QString& root);

    // Whether a path read from a manifest may be used at all: absolute, at
    // most 4096 UTF-8 bytes, no NUL.
    static bool isSafeManifestPath(const QString& text);

    // The destination, or the first of "stem 2.ext" … "stem 100000.ext" for
    // which `taken` is false; past those, `fallbackStem` + ".ext".
    static QString firstFreeName(const QString& destination, const std::function<bool(const QString&)>& taken,
        const QString& fallbackStem);

    // The destination, or the first numbered name that nothing occupies
    // (a dangling link occupies its name); past those, the stem, "-" and a
    // new UUID.
    static QString uniqueDestination(const QString& destination);

    // Plans the first 250000 records as an organization into `destinationRoot`
    // would, reading only. `move` does not change the plan. A taken
    // destination is counted as replaced with `replaceExisting`, else renamed.
    // Names follow the rules of the root's file system (probed by reading).
    VeskResult<VeskOrganizationPreview> preview(const QList<LibraryTrackRecord>& records,
        const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting,
        std::stop_token stop = {}) const;
    // The same with the target's name rules given.
    VeskResult<VeskOrganizationPreview> preview(const QList<LibraryTrackRecord>& records,
        const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting,
        const VeskTargetNameRules& rules, std::stop_token stop = {}) const;

    // ---- Manifest, digests and restores --------------------------------

    // Size and SHA-256 of the regular file at `path`. A symbolic link or
    // anything but a regular file is refused (unsafeFile) without being
    // opened; a file whose length changes while it is read is refused
    // (fileReadCorruptFile). Observes the current task's cancellation before
    // reading and after every 1 MiB. With `bypassPageCache` the file's clean
    // cached pages are dropped first, so the digest describes what the
    // medium holds.
    static VeskResult<VeskFileDigest> sha256OfFile(const QString& path, bool bypassPageCache = false);

    // Writes one version of the manifest at `manifestPath` (created now, its
    // root the manifest's folder) crash-safely, keeping the previous version
    // as the hidden backup sibling. Fails with the atomic writer's error,
    // fileWriteOutOfSpace above 256 MiB.
    static VeskStatus writeManifest(const QList<VeskOrganizationOperation>& operations, const QString& manifestPath,
        const QStringList& createdFolders = {});

    // A hidden name in `folder`: `prefix` (".vesk-organize-", …), a new
    // UUID, and "." + the extension of `extensionFrom` when it has one.
    static QString stagingPath(const QString& folder, const QString& prefix, const QString& extensionFrom);

    // Puts the complete staged file `temporary` at `target` in the same
    // folder without ever replacing anything there, durably, under the
    // process-wide write lock. An empty temporary is fileWriteUnknown; an
    // existing target is fileWriteFileExists (or its open error when it is
    // not a regular file). On failure the temporary is removed. With
    // `observeCancellation` the current task is asked before the first step
    // and before the link.
    static VeskStatus commitLinked(const QString& temporary, const QString& target, bool observeCancellation = false);

    // Puts the backup of a replaced file back at `destination` through a
    // verified ".vesk-organize-restore-" copy and the never-replacing link
    // commit, then deletes the backup. A copy that differs from the backup
    // is unsafeFile (the backup's path); nothing is left of the temporary on
    // any failure, and the backup stays unless the restore completed.
    // `hold`, when given, is told of the rename into place before it is made.
    static VeskStatus restoreReplacedFile(
        const QString& backup, const QString& destination, VeskMoveHold* hold = nullptr);

    // ---- Undo ----------------------------------------------------------

    void setRecoveryHook(RecoveryHook hook) { m_recoveryHook = std::move(hook); }
    void setRecordRelinker(RecordRelinker relinker) { m_recordRelinker = std::move(relinker); }
    void setMoveHold(MoveHold hold) { m_moveHold = std::move(hold); }
    void setRecordRemover(RecordRemover remover) { m_recordRemover = std::move(remover); }
    // Where the undo keeps its note (see `undo`); empty for
    // $XDG_DATA_HOME/Vesk/Organizer.
    void setPointerFolder(QString folder) { m_pointerFolder = std::move(folder); }

    // Reverses the run that wrote the manifest at `manifestPath`, newest
    // operation first, after the recovery hook has finished any unfinished
    // run; then removes the folders the run made that are empty again
    // (deepest first; never one that holds anything). A manifest that is not where its run put it, or names anything
    // but audio files below its root, is refused before anything is
    // touched. An organized file that no longer holds what was recorded
    // stops the undo (destinationChanged); one whose source path does not
    // hold the recorded bytes is kept and counted, never removed. A moved
    // file goes back by a rename where it can, else by a verified copy; one
    // whose source folder (or the nearest folder above it that stood) was
    // moved or renamed since the undo began stops the undo (folderMoved)
    // and stays where it is, rather than go into a folder made anew.
    // Operations reversed before a failure stay reversed. The records of
    // every moved file that stands at its source again, put back now or
    // earlier, follow it; those of the copies it removed go. Before it moves anything the undo writes a note
    // naming the manifest, which goes once those records are saved: a kill
    // meanwhile leaves the note for `recoverUnfinishedRuns`.
    VeskResult<VeskOrganizationUndoReport> undo(const QString& manifestPath, std::stop_token stop = {}) const;

    // Puts the organized file back at `source` (whose folders, created as
    // needed, must be real directories), never replacing anything there:
    // renamed back on the same file system, else copied into a hidden
    // ".vesk-organize-undo-" sibling, verified, link-committed, and the
    // organized file removed. `hold`, when given, is told of the rename
    // (of the file or of its copy) before it is made.
    static VeskStatus restoreMovedFile(const QString& organized, const QString& source, VeskMoveHold* hold = nullptr);

    // ---- Organization run ----------------------------------------------

    // Copies or moves the files of the first 250000 records into the
    // template's tree below `destinationRoot` (created when missing), in
    // record order, and writes the manifest at the start and at the end.
    // Each file is read, hashed and copied once on a pool of threads (a move
    // within one file system renames the hashed source instead), installed
    // without replacing anything unless `replaceExisting`, and for a move its
    // source is removed only once the installed copy is synced and verified.
    // Every operation is journalled in the root before it touches anything,
    // so that `recoverUnfinishedRuns` can settle a run that was killed. A
    // stop ends the run after the batch in progress (not an error).
    VeskOrganizationRunResult organize(const QList<LibraryTrackRecord>& records, const QString& destinationRoot,
        const QString& pattern, bool move, bool replaceExisting, std::stop_token stop = {},
        const VeskOrganizationOptions& options = {}) const;

    // Settles every run whose pointer lies in `pointerFolder` (empty for
    // $XDG_DATA_HOME/Vesk/Organizer): finishes the operations whose
    // destination holds the recorded bytes, rolls back the others, writes
    // each run's manifest. One result per run found; a run that cannot be
    // settled now keeps its pointer and reports the error. Then one result
    // per settled run whose relink note is left (see followMovedFiles).
    // Last, one result (`undo` set) per undo whose note is left: its hidden
    // copies are removed (see OrganizationUndoNotes::sweepHiddenCopies) and
    // its files are those that stand at their sources again.
    static QList<VeskOrganizationRunResult> recoverUnfinishedRuns(const QString& pointerFolder = {});

    // The path changes that the notes left in `pointerFolder` (empty for the
    // standard folder) still have records follow at this start: the moves
    // of runs whose records may not be saved (those of runs killed on the
    // way, whose journals are not settled yet, included), and the files
    // that killed undos had moved back. Reads only; the paths may stand on either side
    // of a change in the records and the saved queue until it is followed.
    static QList<VeskOrganizationPathChange> pathsAwaitingRelink(const QString& pointerFolder = {});

    // Has `relinker` point the records at the files `run` moved; once they
    // are saved (or when there is no relinker, and so no records to follow)
    // the run's relink note goes (for a killed undo's result, its undo note,
    // unless the result has an error). A note left by a run that was killed after
    // its moves, before the library was saved, comes back from
    // `recoverUnfinishedRuns` as a run of its own, with the moves its
    // manifest lists that still stand on disk. Returns the relinker's count
    // of skipped records.
    static qint64 followMovedFiles(const VeskOrganizationRunResult& run, const RecordRelinker& relinker,
        const QString& pointerFolder = {});

private:
    // Copies `from` to a hidden temporary (named by `temporaryPrefix`) in
    // `to`'s folder, checks the copy against `expected` (the digest of
    // `from` after the copy when not given; a difference is `mismatch`),
    // commits it at `to` without replacing anything and removes `from`.
    // `hold`, when given, is told of the commit's rename before it is made.
    static VeskStatus commitVerifiedCopy(const QString& from, const QString& to, const QString& temporaryPrefix,
        const std::optional<VeskFileDigest>& expected, VeskError (*mismatch)(const QString& path),
        VeskMoveHold* hold = nullptr);
    RecoveryHook m_recoveryHook;
    // Kept for the length of a run or an undo; none without a hook.
    std::shared_ptr<VeskMoveHold> holdMoves() const { return m_moveHold ? m_moveHold() : nullptr; }

    RecordRelinker m_recordRelinker;
    MoveHold m_moveHold;
    RecordRemover m_recordRemover;
    QString m_pointerFolder;
};

} // namespace vesk
