#pragma once

#include "ArtworkFuture.h"
#include "ArtworkMemoryCache.h"
#include "ArtworkMissingSet.h"
#include "PersistentArtworkCache.h"

#include "core/Track.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

class ArtworkExecutor;

// Finds the cover image of a track and hands out its encoded bytes, known to
// decode, or nothing; it never reports an error. A lookup tries the memory
// cache, the tracks known to have none, the persistent cache, the pictures in
// the audio file's tags and the cover files beside it, and stores what it
// finds in memory and on disk. Concurrent requests for one track share one
// lookup; a cancelled request only withdraws itself.
//
// Every field belongs to one executor thread; the public operations post to
// it and may be called from any thread. The waiting points of a lookup (tag
// reads, cover-file reads) run on `pool` and post back, so other requests
// and invalidations run meanwhile; each result is checked for cancellation
// before anything of it is stored. Destroying the provider finishes every
// pending request with nothing.
class ArtworkProvider {
public:
    explicit ArtworkProvider(QString cacheDirectory = PersistentArtworkCache::defaultDirectory(),
        QThreadPool* pool = QThreadPool::globalInstance());
    ~ArtworkProvider();
    ArtworkProvider(const ArtworkProvider&) = delete;
    ArtworkProvider& operator=(const ArtworkProvider&) = delete;

    // The artwork of `track`. Requests of one track with the same permission
    // share one lookup.
    ArtworkFuture artwork(const Track& track, bool allowOnline);
    // Forgets everything about the tracks whose ids are `paths`: cached
    // images, missing marks, running lookups (their requests get nothing)
    // and persistent entries. Empty paths are skipped.
    void invalidate(const QSet<QString>& paths);
    // The same for one track.
    void invalidate(const Track& track);

    // For tests and diagnostics: runs `probe` on the executor and waits.
    void inspect(const std::function<void(const ArtworkProvider&)>& probe) const;
    int runningLookupCount() const { return int(m_requests.size()); }
    int lookupsStarted() const { return m_lookupsStarted; }
    const ArtworkMemoryCache& memoryCache() const { return m_memory; }
    const ArtworkMissingSet& missingArtwork() const { return m_missing; }

private:
    struct Lookup;
    struct Request {
        QUuid operationId;
        std::shared_ptr<Lookup> lookup;
        QSet<QUuid> subscribers;
    };

    void join(const QString& key, const Track& track, bool allowOnline, const QUuid& subscriber,
        const ArtworkFuture& future);
    void leave(const QString& key, const QUuid& operationId, const QUuid& subscriber, bool cancelTask);
    void removeCachedArtwork(const QString& path);

    void resolve(const std::shared_ptr<Lookup>& lookup);
    void readLocalSources(const std::shared_ptr<Lookup>& lookup);
    // Reads one local source on the pool; stores and gives what it finds,
    // or goes on with `otherwise`.
    void tryLocalSource(const std::shared_ptr<Lookup>& lookup,
        std::optional<QByteArray> (*read)(const QString& audioPath), std::function<void()> otherwise);
    void storeFound(const QString& id, const QByteArray& bytes);
    void complete(const std::shared_ptr<Lookup>& lookup, std::optional<QByteArray> bytes);
    // Runs `work` on the pool under the lookup's stop token and `then` with
    // its result on the executor.
    void runWaitingPoint(const std::shared_ptr<Lookup>& lookup,
        std::function<std::optional<QByteArray>()> work,
        std::function<void(std::optional<QByteArray>)> then);

    std::shared_ptr<ArtworkExecutor> m_executor;
    QThreadPool* m_pool;
    ArtworkMemoryCache m_memory;
    ArtworkMissingSet m_missing;
    PersistentArtworkCache m_disk;
    QHash<QString, Request> m_requests;
    int m_lookupsStarted = 0;
};

} // namespace vesk
