#include "app/OrganizerRunMoves.h"

#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationManifestReader.h"

namespace vesk::OrganizerRunMoves {

namespace {

QList<VeskOrganizationPathChange> movedBy(const VeskOrganizationManifest& manifest)
{
    QList<VeskOrganizationPathChange> moves;
    for (const VeskOrganizationOperation& operation : manifest.operations)
        if (operation.moved)
            moves.append({operation.source, operation.destination});
    return moves;
}

// The moves of a whole undo of the run: each moved file back from its
// destination to its source, in the manifest's order.
QList<VeskOrganizationPathChange> undoneBy(const VeskOrganizationManifest& manifest)
{
    QList<VeskOrganizationPathChange> moves;
    for (const VeskOrganizationOperation& operation : manifest.operations)
        if (operation.moved)
            moves.append({operation.destination, operation.source});
    return moves;
}

} // namespace

std::optional<FileMoveStep> listed(const QString& manifestPath)
{
    const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath);
    if (!manifest)
        return std::nullopt;
    FileMoveStep step;
    for (const VeskOrganizationPathChange& move : movedBy(*manifest))
        step.pairs.append({move.from, move.to});
    return step;
}

QString manifestListing(const QList<VeskOrganizationPathChange>& changes)
{
    const VeskResult<QString> folder = VeskOrganizationJournal::defaultPointerFolder();
    if (!folder || changes.isEmpty())
        return {};
    for (const auto& [runID, manifestPath] : VeskOrganizationJournal::relinkNotes(*folder)) {
        const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath);
        if (manifest && movedBy(*manifest) == changes)
            return manifestPath;
    }
    // An undo keeps its note until its records are saved: a whole one
    // moves every file of its manifest back.
    for (const auto& [undoID, manifestPath] : VeskOrganizationJournal::undoNotes(*folder)) {
        const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath);
        if (manifest && undoneBy(*manifest) == changes)
            return manifestPath;
    }
    return {};
}

} // namespace vesk::OrganizerRunMoves
