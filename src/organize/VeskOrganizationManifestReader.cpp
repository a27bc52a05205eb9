/*
 * Reads a manifest file back and refuses one whose contents do not fit the place it lies in.
 * read() loads the file up to the size limit, the one-argument decode() checks types, counts and
 * the form of each path, and the two-argument decode() then has checkLocation() compare the paths
 * with the folder that holds the manifest. The first failure ends the work with an error that
 * names the member at fault, so a caller gets a whole manifest or none. The long loop over the
 * operations looks for cancellation at intervals in both passes.
 */
#include "VeskOrganizationManifestReader.h"

#include "VeskLibraryOrganizer.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskAudioFileExtensions.h"
#include "core/VeskBoundedDecoding.h"
#include "core/VeskTaskContext.h"
#include "core/json/SimdjsonReading.h"

#include <QDir>

#include <simdjson.h>

#include <string_view>

namespace vesk::VeskOrganizationManifestReader {

namespace dom = simdjson::dom;
using SimdjsonReading::text;

namespace {

// Cancellation is looked for at operations 0, 128, 256 and so on, which keeps its cost small
// beside the decoding.
constexpr qsizetype kCancellationStride = 128;
// A SHA-256 digest has 32 bytes, written as two hexadecimal digits each.
constexpr qsizetype kDigestCharacters = 64;

VeskError damaged(const QString& codingPath)
{
    return VeskError::decoding(damagedMessage(), codingPath);
}

// Builds the place given in errors, for example "operations[3].source".
QString elementPath(qsizetype index, const char* member)
{
    return QStringLiteral("operations[%1].%2").arg(index).arg(QLatin1String(member));
}

// A member that may be absent or null; present with another type it is an
// error. Returns false on a type error.
bool optionalString(dom::object object, const char* key, std::optional<QString>& value)
{
    dom::element element;
    if (object[key].get(element) != simdjson::SUCCESS || element.is_null())
        return true;
    std::string_view utf8;
    // simdjson's get() returns an error code that is zero on success, so a condition that holds
    // means failure, here and in the other checks of this kind.
    if (element.get_string().get(utf8))
        return false;
    value = text(utf8);
    return true;
}

bool isHexDigest(const QString& digest)
{
    if (digest.size() != kDigestCharacters)
        return false;
    for (const QChar c : digest) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// Decodes one operation. A missing or mistyped required member or an unsafe path fails the whole
// manifest, while an unusable byte count or digest of the right JSON type is merely left unset.
VeskResult<VeskOrganizationOperation> decodeOperation(dom::element element, qsizetype index)
{
    dom::object object;
    if (element.get_object().get(object))
        return damaged(QStringLiteral("operations[%1]").arg(index));
    VeskOrganizationOperation operation;
    std::string_view source, destination;
    if (object["source"].get_string().get(source))
        return damaged(elementPath(index, "source"));
    if (object["destination"].get_string().get(destination))
        return damaged(elementPath(index, "destination"));
    operation.source = text(source);
    operation.destination = text(destination);
    if (!VeskLibraryOrganizer::isSafeManifestPath(operation.source)
        || !VeskLibraryOrganizer::isSafeManifestPath(operation.destination))
        return VeskError::decoding(unsafePathMessage(), elementPath(index, "destination"));

    bool moved = false;
    if (object["moved"].get_bool().get(moved))
        return damaged(elementPath(index, "moved"));
    operation.moved = moved;

    if (!optionalString(object, "replacedBackup", operation.replacedBackup))
        return damaged(elementPath(index, "replacedBackup"));
    if (operation.replacedBackup && !VeskLibraryOrganizer::isSafeManifestPath(*operation.replacedBackup))
        return VeskError::decoding(unsafeBackupMessage(), elementPath(index, "replacedBackup"));

    // Absent and null both leave the count unset. A fraction, a text or a number beyond 64 bits is
    // an error, but a negative count such as -1 is dropped and the operation kept.
    dom::element count;
    if (object["installedByteCount"].get(count) == simdjson::SUCCESS && !count.is_null()) {
        int64_t bytes = 0;
        if (count.get_int64().get(bytes))
            return damaged(elementPath(index, "installedByteCount"));
        if (bytes >= 0)
            operation.installedByteCount = static_cast<qint64>(bytes);
    }

    std::optional<QString> digest;
    if (!optionalString(object, "installedSHA256", digest))
        return damaged(elementPath(index, "installedSHA256"));
    // A text that is not 64 hexadecimal digits counts as no digest. Lower case gives equal digests
    // one spelling.
    if (digest && isHexDigest(*digest))
        operation.installedSHA256 = digest->toLower();
    return operation;
}

QString nameOf(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the whole text is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The extension as written (case kept), or empty for a name without one.
QString extensionOf(const QString& path)
{
    const QString name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot 0, so "song" and ".flac" have no extension; nor has
    // "song.", which ends in its dot. "a.b.FLAC" gives "FLAC".
    if (dot <= 0 || dot + 1 == name.size())
        return {};
    return name.mid(dot + 1);
}

// Cleaning both paths makes "/music/" and "/music" equal, so the folder itself is ruled out
// however it is written.
bool isStrictlyBelow(const QString& path, const QString& folder)
{
    return QDir::cleanPath(path) != QDir::cleanPath(folder) && VeskLibraryOrganizer::isInsideRoot(path, folder);
}

// What a run moves: audio files, and the CUE sheets that go with them.
bool isOrganizedFileExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    return veskAudioFileExtensions().contains(lower) || lower == QLatin1String("cue");
}

// Ties the manifest to its own location: the folder it lies in is taken as the root, and
// destinations, created folders and backups must all lie below it. Sources may lie elsewhere,
// since a run can bring files in from outside.
VeskStatus checkLocation(const VeskOrganizationManifest& manifest, const QString& manifestPath)
{
    const QString standardized = QDir::cleanPath(manifestPath);
    if (!standardized.startsWith(QLatin1Char('/'))
        || !VeskOrganizationManifest::isManifestFileName(nameOf(standardized)))
        return VeskError::decoding(unexpectedNameMessage(), standardized);
    const QString root = VeskAtomicPersistence::parentDirectory(standardized);
    // A recorded root must be the manifest's own folder, so a manifest copied to another folder is
    // refused. One without a recorded root passes, and the member stays unset.
    if (manifest.organizationRoot && QDir::cleanPath(*manifest.organizationRoot) != root)
        return VeskError::decoding(unsafeRootMessage(), QStringLiteral("organizationRoot"));
    const QString backups = QDir(root).filePath(VeskOrganizationManifest::backupsFolderName());
    for (qsizetype index = 0; index < manifest.createdFolders.size(); ++index) {
        if (!isStrictlyBelow(manifest.createdFolders[index], root))
            return VeskError::decoding(unsafePathMessage(), QStringLiteral("createdFolders[%1]").arg(index));
    }

    for (qsizetype index = 0; index < manifest.operations.size(); ++index) {
        if (index % kCancellationStride == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled;
        }
        const VeskOrganizationOperation& operation = manifest.operations[index];
        const QString extension = extensionOf(operation.destination);
        // The extensions must match in case too: "a.FLAC" to "b.flac" is refused, though either
        // spelling is an accepted type by itself.
        if (!isStrictlyBelow(operation.destination, root) || extension.isEmpty() || extensionOf(operation.source) != extension
            || !isOrganizedFileExtension(extension))
            return VeskError::decoding(unsafePathMessage(), elementPath(index, "destination"));
        // Being below the root is not enough for a backup; it must lie inside the backups folder.
        if (operation.replacedBackup && !isStrictlyBelow(*operation.replacedBackup, backups))
            return VeskError::decoding(unsafeBackupMessage(), elementPath(index, "replacedBackup"));
    }
    return {};
}

} // namespace

QString damagedMessage()
{
    return QStringLiteral("The organization manifest is damaged or incomplete.");
}

QString unsafeRootMessage()
{
    return QStringLiteral("Organization manifest contains an unsafe root path.");
}

// Shared by several checks; the coding path given with the error tells which entry failed.
QString unsafePathMessage()
{
    return QStringLiteral("Organization manifest contains an unsafe path.");
}

QString unsafeBackupMessage()
{
    return QStringLiteral("Organization manifest contains an unsafe backup path.");
}

QString unexpectedNameMessage()
{
    return QStringLiteral("This file is not an organization manifest: its name is not one that Vesk gives manifests.");
}

VeskResult<VeskOrganizationManifest> decode(const QByteArray& bytes)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // The elements and string views below point into memory the parser owns, so it must live until
    // the last of them has been turned into a QString.
    dom::parser parser;
    dom::object members;
    if (SimdjsonReading::parseObject(parser, bytes).get(members))
        return damaged({});

    VeskOrganizationManifest manifest;
    std::string_view created;
    if (members["createdAt"].get_string().get(created))
        return damaged(QStringLiteral("createdAt"));
    // A time with an offset is converted: 12:00+02:00 becomes 10:00 UTC. The year is checked after
    // this, as the conversion can shift it.
    manifest.createdAt = QDateTime::fromString(text(created), Qt::ISODate).toUTC();
    // Only dates that can be written back in the same form.
    if (!manifest.createdAt.isValid() || manifest.createdAt.date().year() < 1
        || manifest.createdAt.date().year() > 9999)
        return damaged(QStringLiteral("createdAt"));

    if (!optionalString(members, "organizationRoot", manifest.organizationRoot))
        return damaged(QStringLiteral("organizationRoot"));
    if (manifest.organizationRoot && !VeskLibraryOrganizer::isSafeManifestPath(*manifest.organizationRoot))
        return VeskError::decoding(unsafeRootMessage(), QStringLiteral("organizationRoot"));

    dom::element folders;
    // Absent or null leaves the list empty, which matches encoded() leaving the member out when
    // there are no folders.
    if (members["createdFolders"].get(folders) == simdjson::SUCCESS && !folders.is_null()) {
        dom::array list;
        if (folders.get_array().get(list))
            return damaged(QStringLiteral("createdFolders"));
        // Checked before the loop, so an oversized list fails before its paths are converted.
        if (VeskStatus bounded = VeskBoundedDecoding::checkArrayCount(SimdjsonReading::count(list),
                VeskOrganizationManifest::kMaximumCreatedFolders, QStringLiteral("createdFolders"));
            !bounded)
            return bounded.error();
        qsizetype index = 0;
        for (dom::element element : list) {
            const QString at = QStringLiteral("createdFolders[%1]").arg(index++);
            std::string_view utf8;
            if (element.get_string().get(utf8))
                return damaged(at);
            const QString folder = text(utf8);
            if (!VeskLibraryOrganizer::isSafeManifestPath(folder))
                return VeskError::decoding(unsafePathMessage(), at);
            manifest.createdFolders.append(folder);
        }
    }

    dom::array operations;
    // Unlike the created folders, this array must be present, though it may be empty; encoded()
    // writes "[]" for a run without operations.
    if (members["operations"].get_array().get(operations))
        return damaged(QStringLiteral("operations"));
    const qint64 count = SimdjsonReading::count(operations);
    if (VeskStatus bounded = VeskBoundedDecoding::checkArrayCount(
            count, VeskOrganizationManifest::kMaximumOperations, QStringLiteral("operations"));
        !bounded)
        return bounded.error();
    // Reserving is bounded because the count has already passed the limit above.
    manifest.operations.reserve(static_cast<qsizetype>(count));
    qsizetype index = 0;
    for (dom::element element : operations) {
        if (index % kCancellationStride == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        }
        VeskResult<VeskOrganizationOperation> operation = decodeOperation(element, index);
        if (!operation)
            return operation.error();
        manifest.operations.append(std::move(operation).value());
        ++index;
    }
    return manifest;
}

// Adds the location check to the plain decode, which knows nothing of where the bytes came from.
VeskResult<VeskOrganizationManifest> decode(const QByteArray& bytes, const QString& manifestPath)
{
    VeskResult<VeskOrganizationManifest> manifest = decode(bytes);
    if (!manifest)
        return manifest;
    if (VeskStatus located = checkLocation(*manifest, manifestPath); !located)
        return located.error();
    return manifest;
}

VeskResult<VeskOrganizationManifest> read(const QString& manifestPath)
{
    // simdjson may read past the end of its input by up to SIMDJSON_PADDING bytes, hence the third
    // argument.
    const std::optional<QByteArray> bytes = VeskAtomicPersistence::readBoundedFile(
        manifestPath, VeskOrganizationManifest::kMaximumFileBytes, simdjson::SIMDJSON_PADDING);
    if (!bytes) {
        // Having no bytes can also mean that the task was cancelled, so this is asked first;
        // otherwise a cancelled read would be reported as a file that is too large.
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        return VeskError::file(VeskFileErrorCode::fileReadTooLarge, manifestPath);
    }
    return decode(*bytes, manifestPath);
}

} // namespace vesk::VeskOrganizationManifestReader
