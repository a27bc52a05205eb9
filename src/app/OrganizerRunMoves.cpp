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
    return {};
}

} // namespace vesk::OrganizerRunMoves
