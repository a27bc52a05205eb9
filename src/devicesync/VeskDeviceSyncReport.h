#pragma once

#include <QString>

namespace vesk {

// The outcome of one device synchronization: counts only.
struct VeskDeviceSyncReport {
    qint64 copied = 0;
    qint64 converted = 0;
    // Tracks whose file on the device was already current.
    qint64 skipped = 0;
    qint64 removed = 0;
    // Tracks, stray files or the playlist that failed.
    qint64 failed = 0;
    // Tracks whose audio file an earlier track of the list already carries
    // (segments of one CUE image); the file is synchronized once.
    qint64 sharedSourceFiles = 0;
    bool cancelled = false;

    // "Sync: 3 copied, 0 converted, 1 skipped, 0 removed, 0 failed".
    QString summary() const
    {
        return QStringLiteral("Sync: ") + QString::number(copied) + QStringLiteral(" copied, ")
            + QString::number(converted) + QStringLiteral(" converted, ") + QString::number(skipped)
            + QStringLiteral(" skipped, ") + QString::number(removed) + QStringLiteral(" removed, ")
            + QString::number(failed) + QStringLiteral(" failed");
    }
};

} // namespace vesk
