#pragma once

#include "PodcastStorageAuditReport.h"
#include "PodcastSubscription.h"

#include <core/VeskResult.h>

#include <QList>
#include <QString>

namespace vesk {

// Checks the downloads folder against the episodes that claim a downloaded
// file. Only reads: nothing is removed or changed.
namespace PodcastStorageAudit {

inline constexpr qint64 kMaximumWalkedEntries = 100'000;
inline constexpr qsizetype kMaximumOrphanExamples = 8;

// A referenced path is healthy when it lies inside `downloadsDirectory` and
// names a regular file (not a link) of 1 byte to 8 GiB. The folder is walked
// without following links, hidden files included, for at most 100,000
// entries. Blocks; for a background task, whose cancellation it observes
// (the only failure).
VeskResult<PodcastStorageAuditReport> audit(const QList<PodcastSubscription>& subscriptions,
    qint64 activeDownloadCount, const QString& downloadsDirectory);

} // namespace PodcastStorageAudit

} // namespace vesk
