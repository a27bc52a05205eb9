#pragma once

#include "VeskOrganizerFileDigest.h"

#include "core/VeskResult.h"

#include <QString>

#include <stop_token>

namespace vesk {

// Reading and copying open files in 1 MiB chunks, hashing what passes.
// `path` names the file in errors; a requested stop ends the work with the
// cancellation error. Any thread.
namespace VeskFileTransfer {

inline constexpr qint64 kChunkBytes = 1 << 20;

// The digest of everything from the start of `descriptor` to its end.
VeskResult<VeskFileDigest> hashDescriptor(int descriptor, const QString& path, std::stop_token stop = {});
// Reads `source` once, hashing it and writing it to `target`, then syncs
// `target`. Write failures name `targetPath`.
VeskResult<VeskFileDigest> copyAndHash(int source, const QString& sourcePath, int target, const QString& targetPath,
    std::stop_token stop = {});
// The digest of `descriptor` (already synced) as the storage holds it: its
// cached pages are dropped first, so the bytes come back from the disk.
VeskResult<VeskFileDigest> readBackPastCache(int descriptor, const QString& path, std::stop_token stop = {});

} // namespace VeskFileTransfer

} // namespace vesk
