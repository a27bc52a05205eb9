#include "VeskDeviceSynchronizer.h"

#include "conversion/AudioBatchConverter.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskStreamedDataSink.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "library/LibraryTrackRecord.h"
#include "organize/VeskPathComponent.h"
#include "VeskDeviceSyncPlan.h"
#include "VeskDeviceSyncStrayFiles.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

class SyncRun {
public:
    SyncRun(const QString& volume, VeskDeviceSyncEncoding encoding, std::stop_token stop)
        : m_volume(volume)
        , m_encoding(encoding)
        , m_stop(std::move(stop))
    {
    }

    bool cancelled() const { return m_stop.stop_requested(); }

    // The line of `destination` in the playlist, relative to the volume.
    QByteArray playlistLine(const QString& destination) const
    {
        QString line = destination.mid(m_volume.size());
        while (line.startsWith(QLatin1Char('/')))
            line.remove(0, 1);
        while (line.endsWith(QLatin1Char('/')))
            line.chop(1);
        return line.toUtf8() + '\n';
    }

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

private:
    QString m_volume;
    VeskDeviceSyncEncoding m_encoding;
    std::stop_token m_stop;
};

QString stagingPath(const QString& folder, const QString& prefix, const QString& extension)
{
    return folder + QLatin1Char('/') + prefix + makeUuidString() + QLatin1Char('.') + extension;
}

// Writes the new file `staging` with `data` and commits it to `destination`.
VeskStatus writePlaylist(const QByteArray& data, const QString& staging, const QString& destination)
{
    auto handle = VeskAtomicPersistence::makeFileHandle(staging, VeskAtomicPersistence::kDocumentFilePermissions);
    if (!handle)
        return handle.error();
    VeskStreamedDataSink sink(handle->descriptor(), staging);
    VeskStatus written = sink.append(data.constData(), data.size());
    if (written)
        written = sink.flush();
    if (VeskStatus closed = handle->close(); written && !closed)
        written = closed;
    if (!written)
        return written;
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
        return live;
    return SyncRun::commit(staging, destination);
}

} // namespace

VeskDeviceSyncReport VeskDeviceSynchronizer::synchronize(const QList<LibraryTrackRecord>& tracks,
    const QString& volumeFolder, bool deleteExtraneous, bool nestedFolders, const QString& playlistName,
    VeskDeviceSyncEncoding encoding, std::stop_token stop) const
{
    std::stop_token token = stop.stop_possible() ? stop : VeskTaskContext::currentStopToken();
    // Conversions and commits deep below observe the same token.
    VeskTaskContext::Scope scope(token);

    VeskDeviceSyncReport report;
    const QString volume = VeskAtomicPersistence::standardizedPath(volumeFolder);
    const QString root = syncRoot(volume);
    if (!checkVolume(volume) || !createDirectoriesWithinRoot(root, volume, true)) {
        report.failed = tracks.size();
        return report;
    }

    const VeskSyncTarget target = VeskSyncTargetProbe::write(root);
    const qsizetype count = std::min(tracks.size(), kMaximumTracks);
    bool removal = isRemovalPlanned(deleteExtraneous, tracks.size());
    VeskDeviceSyncPlan plan(root, target, encoding, nestedFolders, removal);
    SyncRun run(volume, encoding, token);
    QByteArray playlist = QByteArrayLiteral("#EXTM3U\n");
    report.failed = tracks.size() - count;

    const auto endRun = [&report] {
        report.cancelled = true;
        return report;
    };
    // A failure while cancelled is the cancellation.
    const auto failTrack = [&](const QString& staging) {
        if (!staging.isEmpty())
            (void)VeskAtomicPersistence::removeItemIfPresent(staging);
        if (run.cancelled())
            return false;
        ++report.failed;
        return true;
    };

    for (qsizetype i = 0; i < count; ++i) {
        if (run.cancelled())
            return endRun();
        const VeskDeviceSyncPlan::Track track = plan.plan(tracks.at(i));
        if (track.status == VeskDeviceSyncPlan::Status::sharedSource) {
            ++report.sharedSourceFiles;
            continue;
        }
        if (track.status == VeskDeviceSyncPlan::Status::unavailable) {
            ++report.failed;
            continue;
        }

        const QByteArray line = run.playlistLine(track.destination);
        if (playlist.size() + line.size() > kMaximumPlaylistBytes) {
            report.failed += count - i;
            removal = false;
            break;
        }
        const QString folder = QFileInfo(track.destination).path();
        if (!createDirectoriesWithinRoot(folder, root, true)) {
            if (!failTrack({}))
                return endRun();
            continue;
        }
        if (isDestinationCurrent(track.source, track.destination, encoding, target)) {
            ++report.skipped;
            playlist += line;
            continue;
        }
        // A source of the list that happens to lie where another track's
        // file goes is never written over.
        struct stat existing {};
        if (::lstat(QFile::encodeName(track.destination).constData(), &existing) == 0
            && plan.isSource(std::uint64_t(existing.st_dev), std::uint64_t(existing.st_ino))) {
            ++report.failed;
            continue;
        }

        const QString staging
            = stagingPath(folder, QStringLiteral(".vesk-sync-"), QFileInfo(track.destination).suffix());
        if (!run.produce(track.source, staging)) {
            if (!failTrack(staging))
                return endRun();
            continue;
        }
        if (run.cancelled()) {
            (void)VeskAtomicPersistence::removeItemIfPresent(staging);
            return endRun();
        }
        if (!SyncRun::commit(staging, track.destination)) {
            if (!failTrack(staging))
                return endRun();
            continue;
        }
        (void)VeskAtomicPersistence::removeItemIfPresent(staging);
        // A failure here costs only a new copy at the next run.
        (void)run.keepSourceTimes(track.source, track.destination);
        if (isConvertingEncoding(encoding))
            ++report.converted;
        else
            ++report.copied;
        playlist += line;
    }

    if (removal) {
        bool stopped = false;
        forEachVisibleFile(root, [&](const VeskDeviceSyncFileEntry& entry) {
            if (run.cancelled()) {
                stopped = true;
                return false;
            }
            if (plan.keeps(entry.relativePath, entry.device, entry.inode))
                return true;
            // Removed through the folder it was found in, and only while
            // the name still holds the file that was examined.
            struct stat now {};
            if (::fstatat(entry.folderDescriptor, entry.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
                ++report.failed;
                return true;
            }
            if (!S_ISREG(now.st_mode) || std::uint64_t(now.st_dev) != entry.device
                || std::uint64_t(now.st_ino) != entry.inode
                || ::unlinkat(entry.folderDescriptor, entry.name.constData(), 0) != 0)
                ++report.failed;
            else
                ++report.removed;
            return true;
        });
        if (stopped)
            return endRun();
    }
    if (run.cancelled())
        return endRun();

    const QString name = fittedFileName(sanitizePathComponent(playlistName, target.names), QStringLiteral("m3u8"),
        target.names);
    const QString staging = stagingPath(volume, QStringLiteral(".vesk-playlist-"), QStringLiteral("m3u8"));
    if (name.isEmpty()) {
        ++report.failed;
    } else if (VeskStatus written = writePlaylist(playlist, staging, volume + QLatin1Char('/') + name); !written) {
        if (written.error().isCancelled())
            report.cancelled = true;
        else
            ++report.failed;
    }
    (void)VeskAtomicPersistence::removeItemIfPresent(staging);
    return report;
}

} // namespace vesk
