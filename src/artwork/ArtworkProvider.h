#pragma once

#include "ArtworkFuture.h"
#include "ArtworkMemoryCache.h"
#include "ArtworkMissingSet.h"
#include "ArtworkOnlineSearch.h"
#include "ArtworkSearchGate.h"
#include "PersistentArtworkCache.h"

#include "core/Track.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

class ArtworkExecutor;
struct ArtworkSearchCandidate;
class VeskBoundedNetworkSession;

// Finds the cover image of a track and hands out its encoded bytes, known to
// decode, or nothing; it never reports an error. A lookup tries the memory
// cache, the tracks known to have none, the persistent cache, the pictures in
// the audio file's tags, the cover files beside it and, when the caller
// allows it, an online song search, and stores what it finds in memory and
// on disk. Concurrent requests for one track share one lookup, and lookups
// of tracks with the same search term share one search; a cancelled request
// only withdraws itself.
//
// Every field belongs to one executor thread; the public operations post to
// it and may be called from any thread. The waiting points of a lookup (tag
// reads, cover-file reads, downloads) run on `pool` and post back, so other
// requests and invalidations run meanwhile; each result is checked for
// cancellation before anything of it is stored. A search waiting for its turn
// at the process-wide gate waits on a timer, holding no thread. Destroying
// the provider ends its downloads and finishes every pending request with
// nothing.
class ArtworkProvider {
public:
    // Online searches go to `searchService` (its "/search") and take their
    // turns at `gate`, which must outlive the provider.
    explicit ArtworkProvider(QString cacheDirectory = PersistentArtworkCache::defaultDirectory(),
        QThreadPool* pool = QThreadPool::globalInstance(), QUrl searchService = ArtworkOnlineSearch::kDefaultServiceURL,
        ArtworkSearchGate& gate = ArtworkSearchGate::shared());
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
    // The same for one track, and forgets its search term's results, no-match
    // mark and running search. Does nothing when the calling task
    // (VeskTaskContext) is already cancelled.
    void invalidate(const Track& track);
    // Ends every running download and refuses later ones, for good; online
    // lookups then find nothing. Any thread.
    void invalidateNetworkSession();

    // For tests and diagnostics: runs `probe` on the executor and waits.
    void inspect(const std::function<void(const ArtworkProvider&)>& probe) const;
    int runningLookupCount() const { return int(m_requests.size()); }
    int lookupsStarted() const { return m_lookupsStarted; }
    const ArtworkMemoryCache& memoryCache() const { return m_memory; }
    const ArtworkMissingSet& missingArtwork() const { return m_missing; }
    int runningSearchCount() const { return int(m_searches.size()); }
    // Lookups waiting on running searches.
    int searchSubscriberCount() const;
    const ArtworkMemoryCache& searchMemoryCache() const { return m_searchMemory; }
    const ArtworkMissingSet& missingSearches() const { return m_missingSearch; }

private:
    struct Lookup;
    struct Search;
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
    void lookUpOnline(const std::shared_ptr<Lookup>& lookup);
    void finishOnline(const std::shared_ptr<Lookup>& lookup, const ArtworkSearchOutcome& outcome);
    void joinSearch(const std::shared_ptr<Lookup>& lookup, const ArtworkSearchCandidate& candidate);
    void leaveSearch(const QString& term, const QUuid& operationId, const QUuid& subscriber, bool cancelTask);
    void waitForSearchTurn(const std::shared_ptr<Search>& search);
    void searchAnswered(const std::shared_ptr<Search>& search, ArtworkSearchOutcome outcome);
    void finishSearch(const std::shared_ptr<Search>& search, const ArtworkSearchOutcome& outcome);
    void forgetSearch(const Track& track);
    void runWaitingPoint(const std::shared_ptr<Lookup>& lookup,
        std::function<std::optional<QByteArray>()> work,
        std::function<void(std::optional<QByteArray>)> then);

    std::shared_ptr<ArtworkExecutor> m_executor;
    QThreadPool* m_pool;
    ArtworkMemoryCache m_memory;
    ArtworkMissingSet m_missing;
    PersistentArtworkCache m_disk;
    QHash<QString, Request> m_requests;
    std::shared_ptr<VeskBoundedNetworkSession> m_session;
    QUrl m_searchService;
    ArtworkSearchGate& m_gate;
    ArtworkMemoryCache m_searchMemory;
    ArtworkMissingSet m_missingSearch;
    QHash<QString, std::shared_ptr<Search>> m_searches;
    int m_lookupsStarted = 0;
};

} // namespace vesk
