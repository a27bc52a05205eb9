/*
 * Converts one file by transcoding into a staging file beside the destination and moving it into
 * place only after it is checked. The source's identity is recorded first and compared with the
 * destination twice, before the work and again just before the move, because the destination can
 * change during a long transcode. Once a transcode has been started, the exits below it remove the
 * staging file.
 */
#include "AudioBatchConverter.h"
#include "AudioSourceFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vesk::AudioBatchConverter {

namespace {

QString stagingPathFor(const QString& destination)
{
    const QFileInfo info(destination);
    QString name = QLatin1String(kStagingPrefix) + makeUuidString();
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.path() + QLatin1Char('/') + name;
}

// Whether `destination` names the very file `source` is (any spelling, any
// link): such a destination may never be written over.
bool isSourceItself(const QString& destination, const QString& sourcePath, const VeskFileIdentity& source)
{
    // No identity means that nothing could be found there to overwrite.
    const std::optional<VeskFileIdentity> identity = followedFileIdentity(destination);
    if (!identity)
        return false;
    if (*identity == source)
        return true;
    // Second test for files whose identities differ: the names as stored on disk. Requiring an
    // entry keeps two failed lookups from counting as equal.
    const std::optional<QString> entry = onDiskPath(destination);
    return entry && entry == onDiskPath(sourcePath);
}

void removeStaging(const QString& staging)
{
    (void)VeskAtomicPersistence::removeItemIfPresent(staging);
}

} // namespace

VeskStatus commitStagedFile(const QString& staged, const QString& destination, bool overwrite)
{
    if (!fileExistsAt(staged))
        return makeConversionError(ConversionError::converterFailed, destination);
    // Gives the converter's own error for the common case; the flag passed on below covers a
    // destination that appears after this check.
    if (!overwrite && fileExistsAt(destination))
        return makeConversionError(ConversionError::destinationExists, destination);
    return VeskAtomicPersistence::commitStagedOutput(staged, destination, overwrite);
}

VeskStatus convertFile(const QString& source, const QString& destination, const AudioConversionOptions& options)
{
    const QString sourcePath = VeskAtomicPersistence::standardizedPath(source);
    const QString destinationPath = VeskAtomicPersistence::standardizedPath(destination);
    // Catches the plain case by path alone, before the source is opened.
    if (sourcePath == destinationPath)
        return makeConversionError(ConversionError::destinationExists, destinationPath);

    VeskFileIdentity sourceIdentity;
    {
        VeskResult<AudioSourceFile> file = AudioSourceFile::open(sourcePath);
        if (!file)
            return file.error();
        // An empty file is turned away before a folder is created for its output.
        if (file->size() <= 0)
            return makeConversionError(ConversionError::invalidSourceFormat, sourcePath);
        sourceIdentity = file->identity();
    }

    const QString folder = VeskAtomicPersistence::parentDirectory(destinationPath);
    if (VeskStatus made = VeskAtomicPersistence::ensureDirectoryExists(folder); !made)
        return made;
    if (VeskStatus real = createDirectoriesWithinRoot(folder, folder, true); !real)
        return real;

    // Comes before the overwrite test and ignores that option, since permission to overwrite does
    // not extend to the source.
    if (isSourceItself(destinationPath, sourcePath, sourceIdentity))
        return makeConversionError(ConversionError::destinationExists, destinationPath);
    // Fails early, before time is spent on a transcode that could not be committed.
    if (!options.overwriteExisting && fileExistsAt(destinationPath))
        return makeConversionError(ConversionError::destinationExists, destinationPath);

    const QString staging = stagingPathFor(destinationPath);
    TranscodeSettings settings;
    settings.kind = options.format.kind;
    settings.bitDepth = options.pcmBitDepth;
    settings.bitrateKbps = options.aacBitrateKbps;
    if (VeskStatus transcoded = transcode(sourcePath, staging, settings); !transcoded) {
        removeStaging(staging);
        return transcoded;
    }

    struct stat info {};
    if (::lstat(QFile::encodeName(staging).constData(), &info) != 0) {
        // Saved first, because the removal may change errno.
        const int error = errno;
        removeStaging(staging);
        return VeskError::posix(error, staging);
    }
    // lstat does not follow links, so a link in place of the staging file is refused, as is an
    // empty output.
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        removeStaging(staging);
        return makeConversionError(ConversionError::converterFailed, destinationPath);
    }
    // The last point where a cancellation is checked here; after it the commit goes ahead.
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live) {
        removeStaging(staging);
        return live;
    }

    VeskStatus committed;
    {
        // Checked again under the lock: a destination that has become the
        // source meanwhile is still never written over.
        std::lock_guard lock(VeskAtomicPersistence::writeLock());
        if (isSourceItself(destinationPath, sourcePath, sourceIdentity))
            committed = makeConversionError(ConversionError::destinationExists, destinationPath);
        else
            committed = commitStagedFile(staging, destinationPath, options.overwriteExisting);
    }
    // After a successful commit the file has moved away and there is nothing to remove; after a
    // failure this clears it.
    removeStaging(staging);
    return committed;
}

} // namespace vesk::AudioBatchConverter
