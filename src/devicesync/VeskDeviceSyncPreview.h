#pragma once

#include <QString>

namespace vesk {

// What a device synchronization would do, found without writing anything.
struct VeskDeviceSyncPreview {
    // The chosen folder (standardized), not its "Vesk Music" folder.
    QString destinationVolume;
    // Tracks considered: the track count, at most 250000.
    qint64 selectedCount = 0;
    qint64 wouldCopy = 0;
    qint64 wouldConvert = 0;
    qint64 alreadyCurrent = 0;
    // Visible regular files below "Vesk Music" that a removal pass would delete.
    qint64 wouldRemove = 0;
    // Tracks that cannot be synchronized: no readable non-empty regular
    // source, or no destination name within the length limits.
    qint64 unavailableSources = 0;
    // Tracks whose audio file an earlier track of the list already carries
    // (segments of one CUE image): the file goes to the device once.
    qint64 sharedSourceFiles = 0;
    // Total size of the sources to copy or convert, saturating.
    qint64 sourceBytesToProcess = 0;
};

} // namespace vesk
