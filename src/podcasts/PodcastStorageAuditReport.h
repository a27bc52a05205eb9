#pragma once

#include <QStringList>

namespace vesk {

// What the storage audit found in the downloads folder.
struct PodcastStorageAuditReport {
    qint64 referencedDownloads = 0;        // distinct downloaded paths the list names
    qint64 healthyDownloads = 0;           // of those, usable files inside the folder
    qint64 missingReferencedDownloads = 0; // the others
    qint64 orphanFiles = 0;                // regular files nobody names
    qint64 totalBytes = 0;                 // size of the healthy files (saturating)
    qint64 orphanBytes = 0;                // size of the orphans (saturating)
    qint64 activeDownloads = 0;
    QStringList orphanExamples;            // names of the first eight orphans found

    friend bool operator==(const PodcastStorageAuditReport&, const PodcastStorageAuditReport&) = default;
};

} // namespace vesk
