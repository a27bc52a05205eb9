#pragma once

#include "core/TrackMetadata.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <mutex>
#include <optional>

namespace vesk {

// The title cache: per audio file, the title, subtitle and artwork search
// term last shown for it, so that a file queued again (or a queue restored at
// launch) shows its titles without deriving them anew. Keyed by the file's
// absolute path.
using TrackMetadataCache = QHash<QString, TrackMetadata>;

// The title cache file "TrackMetadataCache-v1.json" in Vesk's data folder
// ($XDG_DATA_HOME/Vesk), with its hidden ".backup" copy. The cache is only an
// optimization: nothing here fails, every problem yields an empty or partial
// cache or leaves the file as it was.
//
// How a reader uses it (the queue's scan, the launch restore):
//
//     TrackMetadataCache cache;
//     {
//         std::lock_guard guard(TrackMetadataCacheStore::lock());
//         cache = TrackMetadataCacheStore::load();
//     }
//     Track track = Track::fromURL(url, TrackMetadataCacheStore::lookup(cache, path), true);
//
// and how it hands back what it showed (without holding the lock; `merge`
// takes it):
//
//     TrackMetadataCache collected;
//     TrackMetadataCacheStore::fold(collected, entry.path, entry); // per file
//     TrackMetadataCacheStore::merge(collected);
//
// Every operation may run on any thread and blocks on file input/output where
// it says so. Cancellation is the calling background task's
// (VeskTaskContext); outside a task nothing is ever cancelled.
namespace TrackMetadataCacheStore {

// The largest file read and the largest encoding written.
inline constexpr qint64 kMaximumFileBytes = 8'000'000;
// The most entries a readable copy may hold (more: the copy is refused whole)
// and the most kept after a merge.
inline constexpr qsizetype kMaximumEntries = 25'000;

// ---- Location and lock ----------------------------------------------------

// "TrackMetadataCache-v1.json" in Vesk's data folder, or nothing when that
// folder is unavailable (then loads are empty and merges do nothing).
std::optional<QString> filePath();

// The process-wide, non-recursive lock that serializes loads and merges.
// Readers hold it around `load()`; `merge` takes it itself and holds it from
// its load through its write. Taken before the atomic writer's lock, never
// inside it.
std::mutex& lock();

// ---- Reading --------------------------------------------------------------

// The cache from the primary file, else from its backup (which then repairs
// a broken primary; a primary that merely cannot be read just now is left in
// place). Only valid entries, at most `kMaximumEntries`; empty when there is
// no location or no copy is readable and decodable. Blocking file input.
// Does not take `lock()`: callers hold it around the call.
TrackMetadataCache load();
TrackMetadataCache load(const QString& path);

// The entry cached for `path`, or nothing.
std::optional<TrackMetadata> lookup(const TrackMetadataCache& cache, const QString& path);

// ---- Merging --------------------------------------------------------------

// Folds `updates` into the file under `lock()`: loads the file, applies every
// valid update (see `fold`), keeps the 25000 most recently used entries and
// writes the result crash-safely. Blocking file input and output. Gives up
// without writing when the task is cancelled, when `updates` is empty, when
// there is no location, and when a copy of the file exists but cannot be
// read just now (a permission or I/O error), so that a passing error never
// wipes the cache. Answers whether the updates were written; a caller that
// keeps entries for a later attempt keeps them unless it did.
bool merge(const TrackMetadataCache& updates);
bool merge(const TrackMetadataCache& updates, const QString& path);

// The merge rule, for callers that collect entries before merging: puts
// `update` into `cache` under `key` unless it is not a valid entry for that
// key or `cache` already holds an entry for the key that was used strictly
// later. Returns whether `cache` changed.
bool fold(TrackMetadataCache& cache, const QString& key, const TrackMetadata& update);

// Whether `entry` may be kept under `key`: the key equals its path (as
// canonically equivalent text); the path
// is absolute (starts with "/"), at most 4096 UTF-8 bytes, without NUL; the
// title and the search term have at most 512 characters, the subtitle at most
// 4096 UTF-8 bytes; the date is valid.
bool isValidEntry(const QString& key, const TrackMetadata& entry);

// ---- Ordering and bounds ----------------------------------------------------

// `entries` unchanged when they are at most 25000, else the 25000 most
// recently used (SortOrders::mostRecentlyUsedBefore).
TrackMetadataCache pruned(TrackMetadataCache entries);
// The first `limit` entries (a negative limit counts as 0) keyed by path; a
// later entry with the same path replaces an earlier one.
TrackMetadataCache keyedByPath(const QList<TrackMetadata>& entries, qsizetype limit);

// ---- Writing ----------------------------------------------------------------

// Creates the file's folder and writes `entries` through the atomic writer,
// keeping the previous good file as the backup. Every failure leaves the file
// as it was; answers whether the file was written. The caller holds `lock()`.
bool write(const TrackMetadataCache& entries, const QString& path);

struct Encoding {
    // The file's bytes, or nothing when not even one entry fits.
    std::optional<QByteArray> bytes;
    // How many entries `bytes` holds.
    qsizetype entryCount = 0;
};
// The whole cache when it encodes within 8000000 bytes; otherwise the most
// recently used entries that fit (at most three encodings).
Encoding encodeWithinLimit(const TrackMetadataCache& entries);
// Whether the texts alone (paths counted twice, UTF-8 bytes) exceed 8000000
// bytes, so a full encoding is bound to be too large.
bool exceedsStringBudget(const TrackMetadataCache& entries);
// An upper estimate of the bytes `text` takes as a JSON string with quotes.
qint64 estimatedJSONStringLength(QStringView text);

} // namespace TrackMetadataCacheStore

} // namespace vesk
