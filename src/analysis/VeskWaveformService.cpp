/*
 * Reduces an audio file, or one segment of it, to a fixed number of peak values and remembers
 * recent results. A request first builds a key from the file's stat data and looks it up under the
 * lock; on a miss it decodes chunk by chunk without the lock, then takes the key again and stores
 * the result only if both keys agree. The entry vector doubles as the recency order, with hits and
 * new entries at the back and eviction at the front.
 */
#include "VeskWaveformService.h"

#include "VeskDecodedAudioReader.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/stat.h>

namespace vesk {

// Rounding up makes neighbouring slices meet without gap or overlap: 10 frames over 4 points start
// at 0, 3, 5 and 8, and bucket 4 gives 10, the end. With fewer frames than points, several buckets
// share one start.
std::int64_t VeskWaveformService::bucketStartFrame(std::int64_t bucket, std::int64_t frames, std::int64_t points)
{
    if (points < 1 || frames < 1 || bucket < 1)
        return 0;
    if (bucket >= points)
        return frames;
    // The product can exceed 64 bits for large arguments, so it is formed in 128.
    const unsigned __int128 product = static_cast<unsigned __int128>(bucket) * static_cast<unsigned __int128>(frames);
    const unsigned __int128 divisor = static_cast<unsigned __int128>(points);
    return std::int64_t((product + divisor - 1) / divisor);
}

// Reads about one slice at a time within the limits: 10,000,000 frames at 1000 points give 10000,
// while 44100 at 64 give 689, raised to 1024. The upper limit also keeps the count within int for
// the reader.
std::int64_t VeskWaveformService::chunkFrames(std::int64_t frames, std::int64_t points)
{
    return std::clamp(frames / std::max<std::int64_t>(points, 1), kMinimumChunkFrames, kMaximumChunkFrames);
}

VeskResult<VeskWaveformService::CacheKey> VeskWaveformService::cacheKey(const QString& path, int points,
    const std::optional<VeskAudioSegment>& segment)
{
    struct stat status {};
    if (posixcalls::statPath(path, status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        return VeskError::file(VeskFileErrorCode::fileNoSuchFile, path);
    CacheKey key;
    key.path = path;
    key.points = points;
    key.segment = segment;
    key.device = std::uint64_t(status.st_dev);
    key.inode = std::uint64_t(status.st_ino);
    key.size = std::int64_t(status.st_size);
    key.modificationSeconds = std::int64_t(status.st_mtim.tv_sec);
    key.modificationNanoseconds = std::int64_t(status.st_mtim.tv_nsec);
    // The change time also moves when a file is rewritten and its modification time is set back.
    key.changeSeconds = std::int64_t(status.st_ctim.tv_sec);
    key.changeNanoseconds = std::int64_t(status.st_ctim.tv_nsec);
    return key;
}

VeskResult<VeskWaveformEnvelope> VeskWaveformService::envelope(const QString& path, int points, std::stop_token stop)
{
    return envelope(path, points, std::nullopt, std::move(stop));
}

VeskResult<VeskWaveformEnvelope> VeskWaveformService::envelope(const QString& path, int points,
    const std::optional<VeskAudioSegment>& segment, std::stop_token stop)
{
    const QString standardized = VeskAtomicPersistence::standardizedPath(path);
    // Clamping comes before the key is built, so requests for 10 and for 64 points share one
    // entry.
    const int clamped = std::clamp(points, kMinimumPoints, kMaximumPoints);
    auto key = cacheKey(standardized, clamped, segment);
    if (!key)
        return key.error();
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
            [&](const Entry& entry) { return entry.key == *key; });
        if (found != m_entries.end()) {
            // Moves the hit to the back and keeps the order of the rest: A B C with a hit on A
            // becomes B C A.
            std::rotate(found, found + 1, m_entries.end());
            return m_entries.back().envelope;
        }
    }
    // Two threads missing on the same key both decode; the later insertion replaces the earlier
    // one.
    VeskResult<VeskWaveformEnvelope> computed = [&] {
        const VeskTaskContext::Scope scope(stop);
        return computeEnvelope(standardized, clamped, segment);
    }();
    if (!computed)
        return computed;
    // A file that changed while it was analysed, or cannot be identified any
    // more, gets its envelope without a cache entry.
    auto after = cacheKey(standardized, clamped, segment);
    if (after && *after == *key) {
        std::lock_guard lock(m_lock);
        insertIntoCache(*key, *computed);
    }
    return computed;
}

// The caller must hold m_lock, which is not recursive.
void VeskWaveformService::insertIntoCache(const CacheKey& key, const VeskWaveformEnvelope& envelope)
{
    // Older versions of the same file (or segment) at the same resolution
    // go; so does an entry under this very key (it is stored again as the
    // newest).
    std::erase_if(m_entries, [&](const Entry& entry) {
        return entry.key.path == key.path && entry.key.points == key.points && entry.key.segment == key.segment;
    });
    m_entries.push_back(Entry{key, envelope});
    while (m_entries.size() > std::size_t(kCacheEntries))
        m_entries.erase(m_entries.begin());
}

int VeskWaveformService::cachedEntryCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_entries.size());
}

// Compares only path, points and segment, without a stat, so an entry for a file that has since
// changed still counts. The recency order stays as it is.
bool VeskWaveformService::isCached(const QString& path, int points,
    const std::optional<VeskAudioSegment>& segment) const
{
    const QString standardized = VeskAtomicPersistence::standardizedPath(path);
    const int clamped = std::clamp(points, kMinimumPoints, kMaximumPoints);
    std::lock_guard lock(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.key.path == standardized && entry.key.points == clamped && entry.key.segment == segment;
    });
}

VeskResult<VeskWaveformEnvelope> VeskWaveformService::computeEnvelope(const QString& path, int points,
    const std::optional<VeskAudioSegment>& segment)
{
    auto opened = VeskDecodedAudioReader::open(path);
    if (!opened)
        return opened.error();
    VeskDecodedAudioReader& reader = **opened;
    // The limit must precede lengthFrames(), since slices and duration are derived from that
    // length.
    if (segment) {
        if (VeskStatus limited = reader.limitTo(*segment); !limited)
            return limited.error();
    }
    const std::int64_t frames = std::max<std::int64_t>(reader.lengthFrames(), 0);
    const std::int64_t slices = points;
    VeskWaveformEnvelope envelope;
    envelope.sampleRate = reader.sampleRate();
    if (frames < 1)
        return envelope;
    const std::int64_t chunk = chunkFrames(frames, slices);
    reader.reserve(int(chunk));
    envelope.samples.assign(std::size_t(slices), 0.0f);
    const int channels = reader.channels();

    std::int64_t position = 0;
    std::int64_t slice = 0;
    std::int64_t next = bucketStartFrame(1, frames, slices);
    while (position < frames) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        auto read = reader.read(int(std::min(frames - position, chunk)));
        if (!read)
            return read.error();
        const std::int64_t delivered = *read;
        // An early end of the data leaves the remaining slices at 0.
        if (delivered == 0)
            break;
        const std::int64_t end = position + delivered;
        std::int64_t g = position;
        while (g < end) {
            std::int64_t segmentEnd = end;
            if (g >= frames - 1) {
                slice = slices - 1; // the last frame always closes the envelope
            } else {
                // A loop, because slices may start on the same frame: with 3 frames and 64 slices,
                // frame 1 moves on to slice 21 and slices 1 to 20 stay 0.
                while (slice < slices - 1 && g >= next) {
                    ++slice;
                    next = bucketStartFrame(slice + 1, frames, slices);
                }
                // Stops short of the last frame so that it gets a pass of its own; with 3 frames
                // and 64 slices it goes to slice 63 instead of 42.
                segmentEnd = std::min(end, frames - 1);
                if (slice < slices - 1)
                    segmentEnd = std::min(segmentEnd, next);
            }
            float peak = 0;
            for (int c = 0; c < channels; ++c) {
                const float* samples = reader.channel(c) + (g - position);
                for (std::int64_t i = 0; i < segmentEnd - g; ++i) {
                    const float magnitude = std::fabs(samples[i]);
                    peak = magnitude >= peak ? magnitude : peak; // a NaN never raises a peak
                }
            }
            float& value = envelope.samples[std::size_t(slice)];
            // Merges rather than assigns, as a slice may span several chunks.
            value = peak >= value ? peak : value;
            g = segmentEnd;
        }
        position = end;
    }
    envelope.duration = envelope.sampleRate > 0 ? double(frames) / envelope.sampleRate : 0;
    return envelope;
}

} // namespace vesk
