/*
 * Restores a replaced file from its backup, and holds the verified copy that restores across
 * devices rely on too. The copy is staged beside the destination, compared with the original by
 * size and SHA-256, and then committed under the final name. The original is removed last, so a
 * failure before that leaves it in place.
 */
#include "VeskLibraryOrganizer.h"

#include "VeskLibraryOrganizerError.h"
#include "core/VeskAtomicPersistence.h"

namespace vesk {

VeskStatus VeskLibraryOrganizer::restoreReplacedFile(
    const QString& backup, const QString& destination, VeskMoveHold* hold)
{
    namespace persistence = VeskAtomicPersistence;
    const QString from = persistence::standardizedPath(backup);
    const QString to = persistence::standardizedPath(destination);
    // Taken before the copy, so that a backup changing while it is copied shows up as a mismatch.
    VeskResult<VeskFileDigest> expected = sha256OfFile(from);
    if (!expected)
        return expected.error();
    const QString folder = persistence::parentDirectory(to);
    if (VeskStatus made = persistence::ensureDirectoryExists(folder); !made)
        return made;

    return commitVerifiedCopy(from, to, QStringLiteral(".vesk-organize-restore-"), *expected,
        &VeskLibraryOrganizerError::unsafeFile, hold);
}

VeskStatus VeskLibraryOrganizer::commitVerifiedCopy(const QString& from, const QString& to,
    const QString& temporaryPrefix, const std::optional<VeskFileDigest>& expected,
    VeskError (*mismatch)(const QString& path), VeskMoveHold* hold)
{
    namespace persistence = VeskAtomicPersistence;
    const QString temporary = stagingPath(persistence::parentDirectory(to), temporaryPrefix, to);
    const auto discard = [&temporary] { (void)persistence::removeItemIfPresent(temporary); };
    if (VeskStatus copied = persistence::copyItem(from, temporary); !copied) {
        discard();
        return copied;
    }
    // Without an expected digest the original is hashed after the copy, which catches a change
    // made to it meanwhile.
    VeskResult<VeskFileDigest> original = expected ? VeskResult<VeskFileDigest>(*expected) : sha256OfFile(from);
    if (!original) {
        discard();
        return original.error();
    }
    VeskResult<VeskFileDigest> copy = sha256OfFile(temporary);
    if (!copy) {
        discard();
        return copy.error();
    }
    if (*copy != *original) {
        discard();
        return mismatch(from);
    }
    // The watchers' hold learns of the commit's rename first, so that the
    // file that comes at `to` is known as this mover's own.
    if (hold)
        hold->renaming(temporary, to);
    // No discard here, since commitLinked clears its temporary file when it fails.
    if (VeskStatus committed = commitLinked(temporary, to); !committed)
        return committed;
    // An original that is already gone is reported as an error, although the copy stands at `to`
    // by then.
    VeskResult<bool> removed = persistence::removeItemIfPresent(from);
    if (!removed || !*removed) {
        discard();
        return removed ? VeskError::file(VeskFileErrorCode::fileNoSuchFile, from) : removed.error();
    }
    discard();
    return {};
}

} // namespace vesk
