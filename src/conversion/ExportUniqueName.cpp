/*
 * Finds a file name that is neither on disk nor already planned by counting up a suffix. The
 * search only reads the suffix memory; a caller that uses the name passes the allocation to
 * rememberAllocation, and later searches for the same base then start after it.
 */
#include "ExportUniqueName.h"

#include "AudioSourceFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskUuid.h"

#include <algorithm>

namespace vesk {

namespace {

// The run passes no set, since its files are on disk; the preview writes nothing and must pass its
// planned names.
bool isFree(const QString& path, const QSet<QString>* taken)
{
    return !(taken && taken->contains(path)) && !fileExistsAt(path);
}

} // namespace

VeskUniqueURLAllocation allocateUniqueExportURL(const QString& folder, const QString& name, const QString& extension,
    const QSet<QString>* taken, const ExportSuffixMemory& memory)
{
    const QString stem = folder + QLatin1Char('/') + name;
    const QString dotted = QLatin1Char('.') + extension;
    VeskUniqueURLAllocation allocation;
    allocation.basePath = VeskAtomicPersistence::standardizedPath(stem + dotted);
    const auto remembered = memory.constFind(allocation.basePath);
    // A remembered base never gets its plain name again: after "Mix.m3u8" was used, the next
    // search starts at "Mix 2.m3u8".
    if (remembered == memory.constEnd() && isFree(allocation.basePath, taken)) {
        allocation.url = allocation.basePath;
        allocation.nextSuffix = 2;
        return allocation;
    }
    const int start = remembered == memory.constEnd() ? 2 : std::max(2, *remembered);
    for (int n = start; n <= kMaximumExportNameSuffix; ++n) {
        const QString candidate = VeskAtomicPersistence::standardizedPath(stem + QLatin1Char(' ') + QString::number(n)
            + dotted);
        if (!isFree(candidate, taken))
            continue;
        allocation.url = candidate;
        allocation.nextSuffix = n + 1;
        return allocation;
    }
    allocation.url = VeskAtomicPersistence::standardizedPath(stem + QLatin1Char('-') + makeUuidString() + dotted);
    // With 100001 stored, the next search for this base skips the loop and goes straight to a
    // UUID.
    allocation.nextSuffix = kMaximumExportNameSuffix + 1;
    return allocation;
}

void rememberAllocation(ExportSuffixMemory& memory, const VeskUniqueURLAllocation& allocation)
{
    memory.insert(allocation.basePath, std::max(2, allocation.nextSuffix));
}

} // namespace vesk
