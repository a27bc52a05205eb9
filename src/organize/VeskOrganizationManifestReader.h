#pragma once

#include "VeskOrganizationManifest.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// Reading an organization manifest, which may come from anywhere: every
// failure is a decoding error (or a limit or cancellation error) with a
// sentence for the user, and nothing is touched.
namespace VeskOrganizationManifestReader {

// Sentences of refused content.
QString damagedMessage();          // not JSON, cut short, a member missing or of the wrong type
QString unsafeRootMessage();       // "Organization manifest contains an unsafe root path."
QString unsafePathMessage();       // "Organization manifest contains an unsafe path."
QString unsafeBackupMessage();     // "Organization manifest contains an unsafe backup path."
QString unexpectedNameMessage();   // the file is not named as a run names its manifest

// The manifest in `bytes`: `createdAt` (ISO 8601) and `operations` (at most
// 250,000) are required, `createdFolders` (at most 1,000,000) is optional;
// every root, source, destination, backup and folder path must be a safe
// manifest path. A negative byte count or a digest that is not
// 64 hexadecimal digits reads as absent; a digest is kept in lower case.
// The error's `path` is the coding path of the refused member
// ("operations[2].destination").
VeskResult<VeskOrganizationManifest> decode(const QByteArray& bytes);

// `decode`, and the manifest must belong where it lies: `manifestPath` is
// named "Vesk-Organization-Manifest-<UUID>.json", its folder is the root
// (`organizationRoot`, when present, must name that folder), every
// destination and created folder lies below the root, every backup below the root's
// ".Vesk Organization Backups", and every source has its destination's
// extension, which is one of the audio extensions (so an undo can only ever
// put audio files back).
VeskResult<VeskOrganizationManifest> decode(const QByteArray& bytes, const QString& manifestPath);

// The manifest file at `manifestPath`, read within 256 MiB and decoded with
// every check above. A file that is missing, empty, a link, not regular,
// over the limit or unreadable gives fileReadTooLarge.
VeskResult<VeskOrganizationManifest> read(const QString& manifestPath);

} // namespace VeskOrganizationManifestReader

} // namespace vesk
