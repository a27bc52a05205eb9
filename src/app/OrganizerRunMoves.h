#pragma once

#include "organize/VeskOrganizationUndoReport.h"
#include "state/moves/MovedPaths.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Between the organizer's manifests and the journal of moved files: a run
// whose manifest lists its moves is named there, not listed a second time.
namespace OrganizerRunMoves {

// The moves the manifest at `manifestPath` lists, in its order, as the one
// step its run was followed as; none when it cannot be read.
std::optional<FileMoveStep> listed(const QString& manifestPath);

// The manifest of a run still waiting for its records to follow it (in the
// user's organizer folder) that lists exactly `changes`; empty when none
// does (an undo, a run whose moves stand only in part). Reads manifests:
// not for the main thread.
QString manifestListing(const QList<VeskOrganizationPathChange>& changes);

} // namespace OrganizerRunMoves

} // namespace vesk
