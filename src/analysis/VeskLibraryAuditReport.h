#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <cstdint>

namespace vesk {

// What a library audit found. Every path is a record's standardized path
// and occurs at most once in the whole report; lists are in ascending order
// of code points (after canonical composition), groups by their first path.
struct VeskLibraryAuditReport {
    QDateTime createdAt;                // when the report was assembled (UTC)
    QList<QStringList> duplicateGroups; // two or more paths with equal decoded-PCM digests
    QStringList failedPaths;            // existing files whose audio could not be digested
    QStringList missingPaths;           // no file, or a folder, at the path
    std::int64_t scannedCount = 0;      // distinct files examined to the end

    // Pretty-printed JSON with the keys in sorted order (the field names) and
    // the date as ISO 8601 UTC in whole seconds.
    QByteArray toJson() const;
    static VeskResult<VeskLibraryAuditReport> fromJson(const QByteArray& json);

    friend bool operator==(const VeskLibraryAuditReport&, const VeskLibraryAuditReport&) = default;
};

} // namespace vesk
