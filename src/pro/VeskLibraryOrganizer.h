#pragma once

#include "VeskOrganizationPreview.h"
#include "VeskTargetNameRules.h"
#include "core/VeskResult.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

struct LibraryTrackRecord;

// Files library records into a template's folder tree below a chosen root.
// Keeps no state between calls; one call at a time.
class VeskLibraryOrganizer {
public:
    static constexpr qsizetype kMaximumRecords = 250000;
    static constexpr int kCancellationInterval = 64;
    static constexpr int kLastConflictNumber = 100000;
    static constexpr qsizetype kPreviewSampleCount = 8;

    // Whether `path` lies at or below `root`, both with "." and ".." resolved
    // as text (links are not followed).
    static bool isInsideRoot(const QString& path, const QString& root);

    // Whether a path read from a manifest may be used at all: absolute, at
    // most 4096 UTF-8 bytes, no NUL.
    static bool isSafeManifestPath(const QString& text);

    // The destination, or the first of "stem 2.ext" … "stem 100000.ext" for
    // which `taken` is false; past those, `fallbackStem` + ".ext".
    static QString firstFreeName(const QString& destination, const std::function<bool(const QString&)>& taken,
        const QString& fallbackStem);

    // The destination, or the first numbered name that nothing occupies
    // (a dangling link occupies its name); past those, the stem, "-" and a
    // new UUID.
    static QString uniqueDestination(const QString& destination);

    // Plans the first 250000 records as an organization into `destinationRoot`
    // would, reading only. `move` does not change the plan. A taken
    // destination is counted as replaced with `replaceExisting`, else renamed.
    // Names follow the rules of the root's file system (probed by reading).
    VeskResult<VeskOrganizationPreview> preview(const QList<LibraryTrackRecord>& records,
        const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting,
        std::stop_token stop = {}) const;
    // The same with the target's name rules given.
    VeskResult<VeskOrganizationPreview> preview(const QList<LibraryTrackRecord>& records,
        const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting,
        const VeskTargetNameRules& rules, std::stop_token stop = {}) const;
};

} // namespace vesk
