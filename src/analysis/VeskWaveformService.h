#pragma once

#include "VeskWaveformEnvelope.h"

#include "core/VeskAudioSegment.h"
#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

// Peak envelopes of local audio files, with the 24 most recently used kept
// in memory by the file's identity on disk (path, device, inode, size,
// modification and change times), so an unchanged file is decoded once and
// a changed one again. Requests may come from any thread at once: the cache
// is guarded, and an analysis runs on the requesting thread outside the
// guard, so cache hits are not held up by it. Nothing is written to disk.
class VeskWaveformService {
public:
    static constexpr int kMinimumPoints = 64;
    static constexpr int kMaximumPoints = 16384;
    static constexpr int kCacheEntries = 24;
    static constexpr std::int64_t kMinimumChunkFrames = 1024;
    static constexpr std::int64_t kMaximumChunkFrames = 65536;

    // The envelope of the file at `path` (a symbolic link is followed) with
    // `points` values, clamped to 64...16384. Fails with fileNoSuchFile
    // when the path is no regular file (checked before any decoding), with
    // the decoder's error when the file is no readable audio, and with the
    // cancellation error when `stop` is requested during the analysis (seen
    // before each chunk); failures are not cached.
    VeskResult<VeskWaveformEnvelope> envelope(const QString& path, int points, std::stop_token stop = {});
    // The same for `segment` of the file alone (a CUE track's): the
    // envelope and its duration cover that stretch, so its times count from
    // the segment's start. Cached apart from the whole file's.
    VeskResult<VeskWaveformEnvelope> envelope(const QString& path, int points,
        const std::optional<VeskAudioSegment>& segment, std::stop_token stop = {});

    // The analysis alone: no cache. Observes the current task's cancellation.
    static VeskResult<VeskWaveformEnvelope> computeEnvelope(const QString& path, int points,
        const std::optional<VeskAudioSegment>& segment = std::nullopt);
    // First frame of slice `bucket` of `points` over `frames` frames:
    // ceil(bucket × frames ÷ points), 0 for bucket < 1, frames for bucket ≥ points.
    static std::int64_t bucketStartFrame(std::int64_t bucket, std::int64_t frames, std::int64_t points);
    static std::int64_t chunkFrames(std::int64_t frames, std::int64_t points);

    // For inspection: how many envelopes are cached, and whether one for
    // this path, (clamped) point count and segment is among them.
    int cachedEntryCount() const;
    bool isCached(const QString& path, int points, const std::optional<VeskAudioSegment>& segment = std::nullopt) const;

private:
    struct CacheKey {
        QString path;
        std::int64_t points = 0;
        std::optional<VeskAudioSegment> segment;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct Entry {
        CacheKey key;
        VeskWaveformEnvelope envelope;
    };

    static VeskResult<CacheKey> cacheKey(const QString& path, int points,
        const std::optional<VeskAudioSegment>& segment);
    void insertIntoCache(const CacheKey& key, const VeskWaveformEnvelope& envelope);

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries; // least recently used first
};

} // namespace vesk
