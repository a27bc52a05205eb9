#include "VeskDeviceSynchronizer.h"

#include "conversion/AudioBatchConverter.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "library/LibraryNormalization.h"
#include "library/LibraryTrackRecord.h"
#include "library/inspect/AlbumTrackNumbers.h"
#include "organize/VeskPathComponent.h"
#include "playlistformats/RelativeM3U8PlaylistWriter.h"
#include "DeviceSyncRunLock.h"
#include "VeskDeviceSyncPlan.h"
#include "VeskDeviceSyncStrayFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

QString stagingPath(const QString& folder, const QString& prefix, const QString& extension)
{
    return folder + QLatin1Char('/') + prefix + makeUuidString() + QLatin1Char('.') + extension;
}

// One synchronization, step by step: the tracks, the removal of what no
// track claims, the playlist. Each step counts into the report; a step that
// returns false was cancelled.
class SyncRun {
public:
    SyncRun(const QString& volume, const QString& root, const VeskSyncTarget& target,
        VeskDeviceSyncEncoding encoding, bool nestedFolders, bool removal, std::stop_token stop)
        : m_volume(volume)
        , m_root(root)
        , m_target(target)
        , m_encoding(encoding)
        , m_plan(root, target, encoding, nestedFolders, removal)
        , m_playlist(volume)
        , m_removal(removal)
        , m_stop(std::move(stop))
    {
    }

    VeskDeviceSyncReport& report() { return m_report; }

    bool cancelled() const { return m_stop.stop_requested(); }

    // Copies or converts `source` into the new file `staging`.
    VeskStatus produce(const QString& source, const QString& staging) const
    {
        if (isConvertingEncoding(m_encoding))
            return AudioBatchConverter::convertFile(source, staging, deviceSyncConversionOptions(m_encoding));
        if (VeskStatus copied = VeskAtomicPersistence::copyItem(source, staging); !copied)
            return copied;
        return keepSourceTimes(source, staging);
    }

    // Gives the copy `copy` the times of `source`, so that the next run finds
    // it current by its size and time. Some drivers (fusefat) give a renamed
    // file the time of the rename, so this is done again after the commit.
    VeskStatus keepSourceTimes(const QString& source, const QString& copy) const
    {
        if (isConvertingEncoding(m_encoding))
            return {};
        struct stat info {};
        if (::lstat(QFile::encodeName(source).constData(), &info) != 0)
            return VeskError::posix(errno, source);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return VeskError::posix(errno, copy);
        return {};
    }

    static VeskStatus commit(const QString& staging, const QString& destination)
    {
        return VeskAtomicPersistence::commitStagedOutput(staging, destination);
    }

    // Copies or converts the first `count` tracks. A playlist that would
    // pass its limit ends the list there and calls off the removal, which
    // would otherwise take the tracks left out.
    bool syncTracks(const QList<LibraryTrackRecord>& tracks, qsizetype count, const AlbumTrackNumbers& numbers)
    {
        for (qsizetype i = 0; i < count; ++i) {
            if (cancelled())
                return false;
            const LibraryTrackRecord& record = tracks.at(i);
            const VeskDeviceSyncPlan::Track track = m_plan.plan(record, numbers.of(record).value_or(0));
            if (track.status == VeskDeviceSyncPlan::Status::unavailable) {
                ++m_report.failed;
                continue;
            }
            // Each CUE track is listed, under its title, with its image.
            const bool cueTrack = LibraryNormalization::cueTrackNumber(record.id, record.path).has_value();
            const QByteArray line = m_playlist.entryLine(track.destination, cueTrack ? record.title : QString());
            if (m_playlist.size() + line.size() > VeskDeviceSynchronizer::kMaximumPlaylistBytes) {
                m_report.failed += count - i;
                m_removal = false;
                return true;
            }
            if (track.status == VeskDeviceSyncPlan::Status::sharedSource) {
                ++m_report.sharedSourceFiles;
                if (cueTrack && m_onVolume.contains(track.destination))
                    m_playlist.append(line);
                continue;
            }
            if (!syncTrack(track, line))
                return false;
            if (!m_onVolume.contains(track.destination))
                continue;
            for (const VeskDeviceSyncPlan::Track& sheet : track.sheets)
                if (!syncTrack(sheet, {}))
                    return false;
        }
        return true;
    }

    // Removes, when planned, the visible files below the root that no
    // track claims.
    bool removeExtraneous()
    {
        if (!m_removal)
            return true;
        bool stopped = false;
        forEachVisibleFile(m_root, [&](const VeskDeviceSyncFileEntry& entry) {
            if (cancelled()) {
                stopped = true;
                return false;
            }
            if (m_plan.keeps(entry.relativePath, entry.device, entry.inode))
                return true;
            if (removeWalkedFile(entry))
                ++m_report.removed;
            else
                ++m_report.failed;
            return true;
        });
        return !stopped;
    }

    // Writes the playlist `name`.m3u8 into the volume.
    void writePlaylist(const QString& name)
    {
        const QString fileName = fittedFileName(sanitizePathComponent(name, m_target.names),
            QStringLiteral("m3u8"), m_target.names);
        const QString staging = stagingPath(m_volume, QLatin1String(kSyncPlaylistStagingPrefix), QStringLiteral("m3u8"));
        if (fileName.isEmpty()) {
            ++m_report.failed;
        } else if (VeskStatus written = m_playlist.write(staging, m_volume + QLatin1Char('/') + fileName);
                   !written) {
            if (written.error().isCancelled())
                m_report.cancelled = true;
            else
                ++m_report.failed;
        }
        (void)VeskAtomicPersistence::removeItemIfPresent(staging);
    }

private:
    // Brings one planned track's file up to date and lists it in the
    // playlist when it is there.
    bool syncTrack(const VeskDeviceSyncPlan::Track& track, const QByteArray& line)
    {
        const QString folder = QFileInfo(track.destination).path();
        if (!createDirectoriesWithinRoot(folder, m_root, true))
            return failTrack({});
        if (VeskDeviceSynchronizer::isDestinationCurrent(track.source, track.destination, m_encoding, m_target)) {
            ++m_report.skipped;
            m_onVolume.insert(track.destination);
            m_playlist.append(line);
            return true;
        }
        // A source of the list that happens to lie where another track's
        // file goes is never written over.
        struct stat existing {};
        if (::lstat(QFile::encodeName(track.destination).constData(), &existing) == 0
            && m_plan.isSource(std::uint64_t(existing.st_dev), std::uint64_t(existing.st_ino))) {
            ++m_report.failed;
            return true;
        }

        const QString staging
            = stagingPath(folder, QLatin1String(kSyncTrackStagingPrefix), QFileInfo(track.destination).suffix());
        if (!produce(track.source, staging))
            return failTrack(staging);
        if (cancelled()) {
            (void)VeskAtomicPersistence::removeItemIfPresent(staging);
            return false;
        }
        if (!commit(staging, track.destination))
            return failTrack(staging);
        (void)VeskAtomicPersistence::removeItemIfPresent(staging);
        // A failure here costs only a new copy at the next run.
        (void)keepSourceTimes(track.source, track.destination);
        if (isConvertingEncoding(m_encoding))
            ++m_report.converted;
        else
            ++m_report.copied;
        m_onVolume.insert(track.destination);
        m_playlist.append(line);
        return true;
    }

    // Counts a failed track, unless the run is cancelled: a failure while
    // cancelled is the cancellation.
    bool failTrack(const QString& staging)
    {
        if (!staging.isEmpty())
            (void)VeskAtomicPersistence::removeItemIfPresent(staging);
        if (cancelled())
            return false;
        ++m_report.failed;
        return true;
    }

    QString m_volume;
    QString m_root;
    VeskSyncTarget m_target;
    VeskDeviceSyncEncoding m_encoding;
    VeskDeviceSyncPlan m_plan;
    RelativeM3U8PlaylistWriter m_playlist;
    // The destinations this run found current or brought up to date.
    QSet<QString> m_onVolume;
    VeskDeviceSyncReport m_report;
    bool m_removal;
    std::stop_token m_stop;
};

} // namespace

VeskDeviceSyncReport VeskDeviceSynchronizer::synchronize(const QList<LibraryTrackRecord>& tracks,
    const QString& volumeFolder, bool deleteExtraneous, bool nestedFolders, const QString& playlistName,
    VeskDeviceSyncEncoding encoding, std::stop_token stop) const
{
    std::stop_token token = stop.stop_possible() ? stop : VeskTaskContext::currentStopToken();
    // Conversions and commits deep below observe the same token.
    VeskTaskContext::Scope scope(token);

    const QString volume = VeskAtomicPersistence::standardizedPath(volumeFolder);
    const QString root = syncRoot(volume);
    if (!checkVolume(volume) || !createDirectoriesWithinRoot(root, volume, true)) {
        VeskDeviceSyncReport report;
        report.failed = tracks.size();
        return report;
    }

    // Temporaries of runs that died are cleared by a run that is alone on the
    // volume; the hold lasts as long as this run writes.
    DeviceSyncRunLock lock(root, token);
    if (lock.isAlone())
        removeSyncLeftovers(volume, root);
    lock.share(token);

    const qsizetype count = std::min(tracks.size(), kMaximumTracks);
    SyncRun run(volume, root, VeskSyncTargetProbe::write(root), encoding, nestedFolders,
        isRemovalPlanned(deleteExtraneous, tracks.size()), token);
    run.report().failed = tracks.size() - count;
    // Files are named by the numbers they play by.
    const AlbumTrackNumbers numbers = nestedFolders ? AlbumTrackNumbers::read(tracks, count, token) : AlbumTrackNumbers();
    if (!run.syncTracks(tracks, count, numbers) || !run.removeExtraneous() || run.cancelled()) {
        run.report().cancelled = true;
        return run.report();
    }
    run.writePlaylist(playlistName);
    return run.report();
}

} // namespace vesk

