/*
 * Builds the record of a run's operations and the folders it made, and writes it with the
 * manifest's own size limit.
 */
#include "VeskLibraryOrganizer.h"

#include "VeskOrganizationManifest.h"
#include "core/VeskAtomicPersistence.h"

namespace vesk {

VeskStatus VeskLibraryOrganizer::writeManifest(const QList<VeskOrganizationOperation>& operations,
    const QString& manifestPath, const QStringList& createdFolders)
{
    const QString path = VeskAtomicPersistence::standardizedPath(manifestPath);
    VeskOrganizationManifest manifest;
    manifest.createdAt = QDateTime::currentDateTimeUtc();
    manifest.operations = operations;
    // The root follows from where the manifest lies: "/music/m.json" gives "/music".
    manifest.organizationRoot = VeskAtomicPersistence::parentDirectory(path);
    manifest.createdFolders = createdFolders;
    return VeskAtomicPersistence::write(manifest.encoded(), path, VeskOrganizationManifest::kMaximumFileBytes);
}

} // namespace vesk
