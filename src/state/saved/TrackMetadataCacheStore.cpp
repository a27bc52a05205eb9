/*
 * Loads the title cache from disk, looks entries up and merges new ones into the file. load and
 * merge both go through loadReporting, which decodes a copy with the JSON reader and drops invalid
 * entries; merge then folds in the updates, prunes the result and passes it to write. merge takes
 * lock() for this whole cycle, while load and write leave it to their caller, so calling merge
 * with the lock held would deadlock.
 */
#include "state/saved/TrackMetadataCacheStore.h"

#include "state/saved/TrackMetadataCacheJsonReader.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>
#include <core/VeskPersistenceLoad.h>
#include <core/VeskTaskContext.h>

#include <simdjson.h>

namespace vesk::TrackMetadataCacheStore {

namespace {

const QLatin1String kFileName("TrackMetadataCache-v1.json");

struct LoadedCache {
    TrackMetadataCache entries;
    // A copy exists that could not be read just now; its content is unknown.
    bool copyUnreadable = false;
};

LoadedCache loadReporting(const QString& path)
{
    auto decode = [](const VeskPersistenceCandidate& candidate) {
        return TrackMetadataCacheJsonReader::read(candidate.data);
    };
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, hence the last
    // argument.
    auto loaded = loadPersistedState<TrackMetadataCache>(path, kMaximumFileBytes, decode,
        static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    LoadedCache result;
    // Set before the state is looked at, so merge can tell a copy that could not be read from a
    // cache that is simply empty.
    result.copyUnreadable = !loaded.report.unreadablePaths.isEmpty();
    if (!loaded.state)
        return result;
    result.entries.reserve(loaded.state->size());
    for (auto it = loaded.state->constBegin(); it != loaded.state->constEnd(); ++it) {
        // An invalid entry is dropped alone; only a malformed copy is refused whole, by the
        // reader.
        if (isValidEntry(it.key(), it.value()))
            result.entries.insert(it.key(), it.value());
    }
    return result;
}

} // namespace

std::optional<QString> filePath()
{
    VeskResult<QString> folder = VeskAppFolders::dataDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + kFileName;
}

// The user has one title-cache file, so every reader and writer of the
// process takes this one lock.
std::mutex& lock()
{
    // Initialising a local static is thread-safe, so the first callers may arrive at the same
    // time.
    static std::mutex* instance = new std::mutex; // never destroyed: outlives static destructors
    return *instance;
}

TrackMetadataCache load()
{
    const std::optional<QString> path = filePath();
    return path ? load(*path) : TrackMetadataCache{};
}

TrackMetadataCache load(const QString& path)
{
    return loadReporting(path).entries;
}

std::optional<TrackMetadata> lookup(const TrackMetadataCache& cache, const QString& path)
{
    const auto found = cache.constFind(path);
    if (found == cache.constEnd())
        return std::nullopt;
    return *found;
}

bool merge(const TrackMetadataCache& updates)
{
    if (VeskTaskContext::isCancelled() || updates.isEmpty())
        return false;
    const std::optional<QString> path = filePath();
    return path && merge(updates, *path);
}

bool merge(const TrackMetadataCache& updates, const QString& path)
{
    constexpr qsizetype kCancellationStride = 128;
    if (VeskTaskContext::isCancelled() || updates.isEmpty())
        return false;
    std::lock_guard guard(lock());
    // Waiting for the lock can last as long as another merge's file work, so the task may have
    // been cancelled meanwhile.
    if (VeskTaskContext::isCancelled())
        return false;
    LoadedCache current = loadReporting(path);
    // An unreadable copy stops the merge even when another copy supplied entries.
    if (VeskTaskContext::isCancelled() || current.copyUnreadable)
        return false;
    qsizetype position = 0;
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
        if (position++ % kCancellationStride == 0 && VeskTaskContext::isCancelled())
            return false;
        // Invalid or older updates are skipped without a trace and the file is still written, so a
        // true result does not mean that every update was taken.
        fold(current.entries, it.key(), it.value());
    }
    if (VeskTaskContext::isCancelled())
        return false;
    TrackMetadataCache kept = pruned(std::move(current.entries));
    if (VeskTaskContext::isCancelled())
        return false;
    return write(kept, path);
}

bool write(const TrackMetadataCache& entries, const QString& path)
{
    if (!VeskAtomicPersistence::createParentDirectory(VeskAtomicPersistence::parentDirectory(path)))
        return false;
    // The encoding may leave out the least recently used entries to stay within the byte limit;
    // success does not tell the caller that this happened.
    const Encoding encoding = encodeWithinLimit(entries);
    if (!encoding.bytes)
        return false;
    return VeskAtomicPersistence::write(*encoding.bytes, path, kMaximumFileBytes).ok();
}

} // namespace vesk::TrackMetadataCacheStore
