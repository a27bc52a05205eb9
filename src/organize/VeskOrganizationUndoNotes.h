#pragma once

#include "VeskOrganizationManifest.h"
#include "VeskOrganizationUndoReport.h"

#include "core/VeskResult.h"

#include <QList>
#include <QString>

#include <mutex>

namespace vesk {

// What an undo's note lets the next start do for an undo that was killed:
// its hidden copies removed, and the files it had already moved back found
// for their records to follow. Used by the undo and by the recovery.
namespace OrganizationUndoNotes {

// Anything at all stands at `path`, a dangling link included.
bool occupied(const QString& path);
// A regular file stands at `path` itself (a link to one is not).
bool isRegularFile(const QString& path);

// Held by an undo from before its note is written until its walk ends, so
// that the recovery never sweeps the hidden copy of an undo under way, nor
// takes its note for a killed one's.
std::mutex& liveUndoLock();

// Removes the hidden copies an undo of `manifest` may have left beside the
// files it restores: ".vesk-organize-undo-" copies in the sources' folders
// and ".vesk-organize-restore-" copies in the destinations' folders. A
// copy whose file is found at neither of its places, and which holds the
// bytes the manifest recorded for it, is put at the source instead (never
// replacing anything there); one that cannot be told whole while its file
// is nowhere else is kept. Fails with the first error that stops a copy
// from being removed.
VeskStatus sweepHiddenCopies(const VeskOrganizationManifest& manifest);

// The moved files of `manifest` that stand at their sources again while
// nothing stands at their organized paths: (organized path, source).
QList<VeskOrganizationPathChange> filesBack(const VeskOrganizationManifest& manifest);

// The moves of `manifest` that still stand: the file at its organized path,
// nothing at its source (source, organized path).
QList<VeskOrganizationPathChange> movesStanding(const VeskOrganizationManifest& manifest);

} // namespace OrganizationUndoNotes

} // namespace vesk
