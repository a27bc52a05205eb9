#pragma once

#include "LibraryCollectionExportOptions.h"

#include "core/VeskResult.h"
#include "library/LibraryCollectionExportSnapshot.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vesk {

// What an export would do, predicted without writing anything.
struct LibraryCollectionExportPreview {
    static constexpr int kMaximumDestinationExamples = 8;

    int playlistCount = 0;
    int trackReferences = 0;
    int uniqueAvailableFiles = 0;
    int missingFiles = 0;
    int64_t sourceBytes = 0;
    int playlistRenameCount = 0;
    int mediaRenameCount = 0;
    QList<QString> destinationExamples;

    friend bool operator==(const LibraryCollectionExportPreview&, const LibraryCollectionExportPreview&) = default;
};

// Plans the export of `snapshot` into `destination` against the names on
// disk and its own planned names, as a run starting from the same folder
// contents would choose them. Fails only with the cancellation error of the
// calling task. Blocking; any thread.
VeskResult<LibraryCollectionExportPreview> makeLibraryCollectionExportPreview(
    const LibraryCollectionExportSnapshot& snapshot, const QString& destination,
    const LibraryCollectionExportOptions& options);

} // namespace vesk
