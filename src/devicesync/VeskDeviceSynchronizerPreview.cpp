/*
 * Forecasts a synchronization by counting, without writing to the volume. Each track is planned in
 * list order and its files are sorted into current, to convert or to copy; then the existing root
 * is walked for files the plan does not keep. Both passes share one plan, so the walk must come
 * after the last track is planned, or files of later tracks would count as removable. A
 * cancellation gives an error, never partial counts.
 */
#include "VeskDeviceSynchronizer.h"

#include "VeskDeviceSyncPlan.h"
#include "VeskDeviceSyncStrayFiles.h"
#include "core/VeskAtomicPersistence.h"
#include "library/LibraryTrackRecord.h"
#include "library/inspect/AlbumTrackNumbers.h"

#include <QFile>

#include <limits>

#include <sys/stat.h>

namespace vesk {

namespace {

// Stops at the largest qint64 instead of overflowing. `b` must not be negative, or the subtraction
// itself could overflow. With `a` 5 below the maximum and `b` = 10, the maximum is returned.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

} // namespace

VeskResult<VeskDeviceSyncPreview> VeskDeviceSynchronizer::preview(const QList<LibraryTrackRecord>& tracks,
    const QString& volumeFolder, bool deleteExtraneous, bool nestedFolders, VeskDeviceSyncEncoding encoding,
    std::stop_token stop) const
{
    const QString volume = VeskAtomicPersistence::standardizedPath(volumeFolder);
    const QString root = syncRoot(volume);
    if (VeskStatus usable = checkVolume(volume); !usable)
        return usable.error();

    // The names of an existing "Vesk Music" tell more about the target than
    // the chosen folder's.
    struct stat rootInfo {};
    const bool rootExists = ::lstat(QFile::encodeName(root).constData(), &rootInfo) == 0;
    // A link in the root's place is no folder here: the target is then read from the volume and
    // the removal walk is left out.
    const bool rootIsFolder = rootExists && S_ISDIR(rootInfo.st_mode);
    const VeskSyncTarget target = VeskSyncTargetProbe::read(rootIsFolder ? root : volume);

    const qsizetype count = std::min(tracks.size(), kMaximumTracks);
    // Takes the full list size, not `count`: with 250001 tracks, 250000 are planned and no removal
    // is, since the file of the track left out would look unclaimed.
    const bool removal = isRemovalPlanned(deleteExtraneous, tracks.size());
    VeskDeviceSyncPlan plan(root, target, encoding, nestedFolders, removal);
    VeskDeviceSyncPreview result;
    result.destinationVolume = volume;
    result.selectedCount = count;
    const AlbumTrackNumbers numbers = nestedFolders ? AlbumTrackNumbers::read(tracks, count, stop) : AlbumTrackNumbers();
    for (qsizetype i = 0; i < count; ++i) {
        if (i % kCancellationInterval == 0 && stop.stop_requested())
            return VeskError::cancelled();
        const VeskDeviceSyncPlan::Track track = plan.plan(tracks.at(i), numbers.of(tracks.at(i)).value_or(0));
        switch (track.status) {
        case VeskDeviceSyncPlan::Status::unavailable:
            ++result.unavailableSources;
            continue;
        case VeskDeviceSyncPlan::Status::sharedSource:
            ++result.sharedSourceFiles;
            continue;
        case VeskDeviceSyncPlan::Status::planned:
            break;
        }
        // A CUE image's sheets count as files of their own.
        for (const VeskDeviceSyncPlan::Track& file : QList{track} + track.sheets) {
            if (isDestinationCurrent(file.source, file.destination, encoding, target)) {
                ++result.alreadyCurrent;
                continue;
            }
            result.sourceBytesToProcess = saturatingAdd(result.sourceBytesToProcess, file.sourceSize);
            if (isConvertingEncoding(encoding))
                ++result.wouldConvert;
            else
                ++result.wouldCopy;
        }
    }

    if (removal && rootIsFolder) {
        qint64 seen = 0;
        bool cancelled = false;
        // The walk's own result tells only whether the root could be opened, so a stop is carried
        // out through `cancelled`.
        forEachVisibleFile(root, [&](const VeskDeviceSyncFileEntry& entry) {
            if (seen++ % kCancellationInterval == 0 && stop.stop_requested()) {
                cancelled = true;
                return false;
            }
            if (!plan.keeps(entry.relativePath, entry.device, entry.inode))
                ++result.wouldRemove;
            return true;
        });
        if (cancelled)
            return VeskError::cancelled();
    }
    // An empty list without a removal pass gets here with no earlier check of the token in either
    // loop.
    if (stop.stop_requested())
        return VeskError::cancelled();
    return result;
}

} // namespace vesk
