#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// What an organization would do, found without changing anything. The
// counts after selectedCount count files: a CUE image once however many
// records play it, and the sheets that go with the files they name.
// selectedCount + cueSheetCount = eligibleSourceCount + unavailableOrUnsafeCount + sharedFileCount;
// eligibleSourceCount = plannedCount + skippedAlreadyOrganizedCount.
struct VeskOrganizationPreview {
    QString destinationRoot;
    // Records considered.
    qint64 selectedCount = 0;
    qint64 eligibleSourceCount = 0;
    qint64 plannedCount = 0;
    qint64 skippedAlreadyOrganizedCount = 0;
    // Sources that cannot be examined, are links, not regular files or
    // empty, records whose destination cannot be named within the length
    // limits, and files a sheet names whose own name is taken where they
    // would go (they stay where they are, with their sheets).
    qint64 unavailableOrUnsafeCount = 0;
    // Of those, the empty files: a run stops at the first one, so the plan
    // names them before anything is copied or moved.
    qint64 emptySourceCount = 0;
    // The first 8 empty sources, as their records name them.
    QStringList emptySources;
    // Further records of a file planned once (segments of one CUE image).
    qint64 sharedFileCount = 0;
    // CUE sheets that go with the files they name.
    qint64 cueSheetCount = 0;
    qint64 renamedForConflictCount = 0;
    qint64 overwriteConflictCount = 0;
    qint64 estimatedBytes = 0;
    // The first 8 planned destinations, relative to the root.
    QStringList sampleDestinations;

    // "Organization preview: N planned, M unavailable/unsafe".
    QString summary() const;
};

} // namespace vesk
