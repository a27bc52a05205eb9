#pragma once

#include "organize/VeskOrganizationUndoReport.h"
#include "state/moves/MovedPaths.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Between the organizer's manifests and the journal of moved files: a run,
// or a whole undo of one, whose manifest lists its moves is named there, not
// listed a second time.
namespace OrganizerRunMoves {

// The moves the manifest at `manifestPath` lists, in its order, as the one
// step its run was followed as; none when it cannot be read. A whole undo
// was followed as this step reversed (see reversedStep).
std::optional<FileMoveStep> listed(const QString& manifestPath);

// The manifest (in the user's organizer folder) of a run still waiting for
// its records to follow it that lists exactly `changes`, or of an undo under
// way, or killed, that moved exactly its files back, in its order, as
// `changes` (destination to source); empty when none does (a run whose moves
// stand only in part, an undo that stopped or kept files). Reads manifests:
// not for the main thread.
QString manifestListing(const QList<VeskOrganizationPathChange>& changes);

} // namespace OrganizerRunMoves

} // namespace vesk
