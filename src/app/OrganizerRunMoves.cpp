#include "app/OrganizerRunMoves.h"

#include "organize/VeskOrganizationJournal.h"
#include "organize/VeskOrganizationManifestReader.h"

namespace vesk::OrganizerRunMoves {

namespace {

// The files the run moved, each from its source to its destination in the
// manifest's order, or (`back`) from its destination to its source, as a
// whole undo of the run moves them.
QList<VeskOrganizationPathChange> movedBy(const VeskOrganizationManifest& manifest, bool back = false)
{
    QList<VeskOrganizationPathChange> moves;
    for (const VeskOrganizationOperation& operation : manifest.operations) {
        if (!operation.moved)
            continue;
        if (back)
            moves.append({operation.destination, operation.source});
        else
            moves.append({operation.source, operation.destination});
    }
    return moves;
}

QList<VeskOrganizationPathChange> undoneBy(const VeskOrganizationManifest& manifest)
{
    return movedBy(manifest, true);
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
