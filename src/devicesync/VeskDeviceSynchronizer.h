#pragma once

#include "VeskDeviceSyncEncoding.h"
#include "VeskDeviceSyncPreview.h"
#include "VeskDeviceSyncReport.h"
#include "VeskSyncTargetProbe.h"
#include "core/VeskResult.h"
#include "platform/VeskMountedVolumes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stop_token>

namespace vesk {

struct LibraryTrackRecord;

// Copies the library, converted where asked, into the folder "Vesk Music"
// of a chosen folder (usually on a removable stick), with one M3U8
// playlist beside it, and can delete what no longer belongs there. Keeps no
// state between calls; one call at a time.
class VeskDeviceSynchronizer {
public:
    static constexpr qsizetype kMaximumTracks = 250000;
    static constexpr qint64 kMaximumPlaylistBytes = 67'108'864;
    static constexpr int kCancellationInterval = 64;

    // The mount points of writable volumes that are removable or ejectable,
    // in the order the system lists them. Never fails.
    static QStringList availableVolumes();
    static QStringList availableVolumes(const VeskMountedVolumes::Sources& sources);

    // The folder the tracks go into: `volume` (standardized) + "/Vesk Music".
    static QString syncRoot(const QString& volume);

    // Whether `destination` already holds the track `source` on a target
    // whose times behave as `target` says: both regular files and no links,
    // the destination not empty; a copy of the same size with modification
    // times less than 1 s (or the target's coarser time step) apart; a
    // conversion not older than its source (within that step). Any doubt
    // gives false.
    static bool isDestinationCurrent(const QString& source, const QString& destination,
        VeskDeviceSyncEncoding encoding, const VeskSyncTarget& target = {});

    // Counts what `synchronize` would do, reading only. Fails when `volume`
    // cannot be examined (a POSIX error), is no real folder or cannot be
    // written (fileWriteNoPermission), or when cancelled.
    VeskResult<VeskDeviceSyncPreview> preview(const QList<LibraryTrackRecord>& tracks, const QString& volume,
        bool deleteExtraneous, bool nestedFolders, VeskDeviceSyncEncoding encoding, std::stop_token stop = {}) const;

    // Brings "Vesk Music" in `volume` in line with the first 250000 tracks,
    // removes (with `deleteExtraneous`) visible files below it that no track
    // claims and writes the playlist `playlistName`.m3u8 into `volume`.
    // Never fails: every failure is counted, and a cancellation returns the
    // counts so far with `cancelled` set. The stop token, or else the
    // calling task's, is observed.
    VeskDeviceSyncReport synchronize(const QList<LibraryTrackRecord>& tracks, const QString& volume,
        bool deleteExtraneous, bool nestedFolders, const QString& playlistName, VeskDeviceSyncEncoding encoding,
        std::stop_token stop = {}) const;

    // Whether a removal pass goes with a track list of `trackCount`.
    static bool isRemovalPlanned(bool deleteExtraneous, qsizetype trackCount)
    {
        return deleteExtraneous && trackCount <= kMaximumTracks;
    }

    // Succeeds when `volume` (standardized) is a real folder that is not
    // known to be unwritable.
    static VeskStatus checkVolume(const QString& volume);
};

} // namespace vesk
