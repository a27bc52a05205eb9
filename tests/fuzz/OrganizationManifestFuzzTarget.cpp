/*
 * Decodes the same bytes twice, once on their own and once with the path the manifest is supposed
 * to lie at, and compares the two results. If the plain decode refuses, the located one must
 * refuse with an equal error, and the run ends there. Otherwise checkManifest tests the plain
 * result, checkLocated adds the folder rules when the located decode accepts too, and a last round
 * trip encodes the manifest and decodes it again. A broken rule ends the process through
 * fuzz::require.
 */
#include "fuzz/FuzzSupport.h"

#include "core/VeskAudioFileExtensions.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationManifest.h"
#include "organize/VeskOrganizationManifestReader.h"

using namespace vesk;

namespace {

namespace Reader = VeskOrganizationManifestReader;

// checkLocated spells out this path's folder again as its root, so the two have to change
// together.
const QString kManifestPath
    = QStringLiteral("/srv/Music/Vesk-Organization-Manifest-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json");

bool isLowerHexDigest(const QString& digest)
{
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

void checkManifest(const VeskOrganizationManifest& manifest)
{
    fuzz::require(manifest.operations.size() <= VeskOrganizationManifest::kMaximumOperations,
        "more operations than the limit");
    fuzz::require(manifest.createdAt.isValid(), "an invalid date was accepted");
    // The root, the backup, the size and the digest are optional: a missing one passes, and only a
    // value that is present is tested.
    fuzz::require(!manifest.organizationRoot || VeskLibraryOrganizer::isSafeManifestPath(*manifest.organizationRoot),
        "an unsafe root was accepted");
    for (const VeskOrganizationOperation& operation : manifest.operations) {
        fuzz::require(VeskLibraryOrganizer::isSafeManifestPath(operation.source)
                && VeskLibraryOrganizer::isSafeManifestPath(operation.destination),
            "an unsafe path was accepted");
        fuzz::require(!operation.replacedBackup || VeskLibraryOrganizer::isSafeManifestPath(*operation.replacedBackup),
            "an unsafe backup path was accepted");
        fuzz::require(!operation.installedByteCount || *operation.installedByteCount >= 0, "a negative size was kept");
        fuzz::require(!operation.installedSHA256 || isLowerHexDigest(*operation.installedSHA256),
            "a digest that is not 64 lower-case hexadecimal digits was kept");
    }
}

void checkLocated(const VeskOrganizationManifest& manifest)
{
    const QString root = QStringLiteral("/srv/Music");
    const QString backups = root + QStringLiteral("/.Vesk Organization Backups");
    for (const VeskOrganizationOperation& operation : manifest.operations) {
        fuzz::require(VeskLibraryOrganizer::isInsideRoot(operation.destination, root), "a destination outside the root");
        fuzz::require(!operation.replacedBackup || VeskLibraryOrganizer::isInsideRoot(*operation.replacedBackup, backups),
            "a backup outside the backups folder");
        // For "/srv/Music/a.FLAC" this gives "flac". Without a dot lastIndexOf returns -1, so
        // mid(0) yields the whole path, which then has to be in the list itself.
        const QString extension = operation.source.mid(operation.source.lastIndexOf(QLatin1Char('.')) + 1).toLower();
        fuzz::require(veskAudioFileExtensions().contains(extension), "a source that is not an audio file");
    }
}

} // namespace

// The organization manifest reader on any bytes. Whatever it accepts keeps
// every path rule and limit, and writes back as the same manifest (to the
// second); whatever it refuses is refused with a sentence. The checks of
// where a manifest lies only ever refuse more.
int veskFuzzOrganizationManifest(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const VeskResult<VeskOrganizationManifest> decoded = Reader::decode(bytes);
    const VeskResult<VeskOrganizationManifest> located = Reader::decode(bytes, kManifestPath);
    if (!decoded.ok()) {
        fuzz::require(!decoded.error().message.isEmpty(), "a refusal without a sentence");
        fuzz::require(!located.ok() && located.error() == decoded.error(), "the located reader accepted more");
        return 0;
    }
    checkManifest(*decoded);
    // A refusal here is no failure: a manifest can keep the general rules and still name paths
    // that do not fit the folder it is said to lie in.
    if (located.ok()) {
        fuzz::require(*located == *decoded, "the located reader read another manifest");
        checkLocated(*located);
    } else {
        fuzz::require(!located.error().message.isEmpty(), "a refusal without a sentence");
    }

    const VeskResult<VeskOrganizationManifest> reread = Reader::decode(decoded->encoded());
    fuzz::require(reread.ok(), "a written manifest is refused by the reader");
    VeskOrganizationManifest expected = *decoded;
    // The round trip is held to whole seconds only, so the expected date is cut first: a createdAt
    // of 12:00:05.700 is compared as 12:00:05.
    expected.createdAt = QDateTime::fromSecsSinceEpoch(decoded->createdAt.toSecsSinceEpoch(), Qt::UTC);
    fuzz::require(*reread == expected, "a written manifest reads back changed");
    return 0;
}
