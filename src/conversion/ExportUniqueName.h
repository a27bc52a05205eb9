#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace vesk {

// One free file name found by `allocateUniqueExportURL`.
struct VeskUniqueURLAllocation {
    QString url;       // the free path chosen, standardized
    QString basePath;  // the plain candidate's path: the key of the numbering
    int nextSuffix = 2;// where the next search for the same base may start

    friend bool operator==(const VeskUniqueURLAllocation&, const VeskUniqueURLAllocation&) = default;
};

// Base path to the next number worth trying. The allocation only reads it;
// the caller stores max(2, nextSuffix) once the name is really used.
using ExportSuffixMemory = QHash<QString, int>;

inline constexpr int kMaximumExportNameSuffix = 100'000;

// A path in `folder` for `name`.`extension` that is neither in `taken` nor
// present on disk: the plain name, else "name n.extension" for n = 2 ...
// 100000 (starting where `memory` says the last search stopped), else
// "name-<UUID>.extension". Never fails; never chooses an existing name.
VeskUniqueURLAllocation allocateUniqueExportURL(const QString& folder, const QString& name, const QString& extension,
    const QSet<QString>* taken, const ExportSuffixMemory& memory);

// Stores where the numbering of an allocation that was used stopped.
void rememberAllocation(ExportSuffixMemory& memory, const VeskUniqueURLAllocation& allocation);

} // namespace vesk
