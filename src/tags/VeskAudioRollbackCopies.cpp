/*
 * Sweeps one folder for leftover rollback copies and deletes those whose audio is still found in
 * the file they stand for. Each candidate passes cheap checks first (its name, then the
 * extension), then the claim, and only then the reading of both files' audio. Whatever cannot be
 * established along the way leaves the copy in place. The directory is synchronized once at the
 * end, and only if something was removed.
 */
#include "VeskAudioRollbackCopies.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskStagingFileLock.h"
#include "platform/ffmpeg/FfmpegPacketDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <sys/stat.h>
#include <time.h>

namespace vesk {

namespace {

// Counts copies that reach the claim step; names that do not parse and other file types do not use
// it up.
constexpr int kMaximumExaminedCopies = 32;

// The demuxer that reads the audio of a file the tag writer writes.
const char* demuxerFor(const QString& extension)
{
    // The comparisons are case-sensitive, so the caller passes the extension in lower case.
    if (extension == QLatin1String("mp3"))
        return "mp3";
    if (extension == QLatin1String("flac"))
        return "flac";
    if (extension == QLatin1String("m4a") || extension == QLatin1String("mp4") || extension == QLatin1String("mov"))
        return "mov";
    if (extension == QLatin1String("wav"))
        return "wav";
    if (extension == QLatin1String("aif") || extension == QLatin1String("aiff"))
        return "aiff";
    if (extension == QLatin1String("caf"))
        return "caf";
    return nullptr;
}

// Whether no live writer can hold the copy: it is claimed, or, where the
// file system cannot tell, it is as old as a staging file that no writer
// outlives.
bool isClaimed(const QString& copy, VeskStagingFileLock& claim)
{
    switch (claimUnheldStagingFile(copy, claim)) {
    case VeskStagingFileClaim::unheld:
        return true;
    case VeskStagingFileClaim::unknown: {
        struct stat status {};
        // Uses lstat so that a symbolic link is judged by its own age, not by its target's.
        if (::lstat(QFile::encodeName(copy).constData(), &status) != 0)
            return false;
        return ::time(nullptr) - status.st_mtim.tv_sec >= VeskAtomicPersistence::kStagingMaximumAgeSeconds;
    }
    case VeskStagingFileClaim::heldByWriter:
    case VeskStagingFileClaim::notAFile:
        return false;
    }
    return false;
}

bool holdsTheSameAudio(const QString& copy, const QString& file, const char* demuxer)
{
    if (!VeskAtomicPersistence::fileIdentity(file))
        return false;
    const auto copied = audioPacketDigest(copy, demuxer);
    const auto current = audioPacketDigest(file, demuxer);
    // Two files without packets could compare equal, so a copy has to hold at least one packet
    // before a match counts.
    return copied && current && copied->packetCount > 0 && *copied == *current;
}

} // namespace

void removeSettledAudioRollbackCopies(const QString& folder)
{
    const QString directory = VeskAtomicPersistence::standardizedPath(folder);
    // The names start with a dot, so without the Hidden filter none would be listed.
    const QStringList names = QDir(directory).entryList(
        {QStringLiteral(".vesk-replaced-*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int examined = 0;
    bool removed = false;
    for (const QString& name : names) {
        const QString copy = directory + QLatin1Char('/') + name;
        const auto file = VeskAtomicPersistence::destinationForReplacedCopy(copy);
        if (!file)
            continue;
        const char* demuxer = demuxerFor(QFileInfo(*file).suffix().toLower());
        if (!demuxer)
            continue;
        if (++examined > kMaximumExaminedCopies)
            break;
        // Lives until the end of the iteration, so a claim that was obtained covers both the
        // comparison and the removal.
        VeskStagingFileLock claim;
        if (!isClaimed(copy, claim) || !holdsTheSameAudio(copy, *file, demuxer))
            continue;
        // Taken only for the removal; the slow audio comparison runs before it and does not hold
        // up other writers.
        std::lock_guard guard(VeskAtomicPersistence::writeLock());
        auto gone = VeskAtomicPersistence::removeItemIfPresent(copy);
        removed = removed || (gone && *gone);
    }
    if (removed)
        (void)VeskAtomicPersistence::synchronizeDirectory(directory);
}

} // namespace vesk
