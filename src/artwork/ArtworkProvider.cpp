/*
 * Answers artwork requests by trying memory, known misses, disk, embedded tags, cover files and,
 * if allowed, an online search, in that order. Requests with the same key share a Lookup, and
 * lookups with the same search term share a Search; tracks and terms have separate memory caches
 * and miss sets. The maps and caches are worked on in tasks posted to m_executor, while tag reads,
 * cover reads and searches run on m_pool and post their results back. Operation ids let a late
 * callback notice that the entry it was meant for has been replaced.
 */
#include "ArtworkProvider.h"

#include "ArtworkExecutor.h"
#include "EmbeddedArtwork.h"
#include "LocalCoverArtwork.h"
#include "ArtworkSearchCandidate.h"
#include "ArtworkSearchText.h"

#include "core/VeskBoundedNetworkSession.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <cmath>

#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

// Request keys: one track asked for with and without online search runs as two lookups, since the
// answers may differ.
const QLatin1StringView kLocalKeyPrefix("local:");
const QLatin1StringView kNetworkKeyPrefix("network:");
// Disk keys: tracks and search terms share one disk store, and the prefixes keep an id and an
// equal term apart.
const QLatin1StringView kTrackEntryPrefix("track:");
const QLatin1StringView kSearchEntryPrefix("search:");
// A transfer ends when nothing arrives for 12 s, and after 20 s in any case.
constexpr double kIdleTimeoutSeconds = 12;
constexpr double kTotalTimeoutSeconds = 20;

} // namespace

// One running lookup, shared by every request with its key. Its futures are
// every request that joined it, cancelled ones included; each gets an answer
// when it ends, also when the provider goes away first.
struct ArtworkProvider::Lookup {
    QString key;
    QUuid operationId;
    Track track;
    bool allowOnline = false;
    std::stop_source stop;
    std::vector<std::pair<QUuid, ArtworkFuture>> futures;
    bool done = false;
    // While the lookup waits on a search: withdraws it from the search once
    // the lookup is cancelled.
    std::optional<std::stop_callback<std::function<void()>>> searchWithdrawal;

    bool isCancelled() const { return stop.stop_requested(); }
    // Later answers to a future are ignored, so this reaches only requests that complete() did
    // not, such as when a pool task ends and finds no executor to post to.
    ~Lookup()
    {
        for (auto& [subscriber, future] : futures)
            future.finish(std::nullopt);
    }
};

// One running search, shared by every lookup whose track has its term. Its
// waiters are every lookup that joined it, withdrawn ones included; each hears
// how it ended.
struct ArtworkProvider::Search {
    QString term;
    QUuid operationId;
    ArtworkSearchCandidate candidate;
    std::stop_source stop;
    // Lookups that still want the answer. One that withdraws leaves this set, but its waiter stays
    // in the list below.
    QSet<QUuid> subscribers;
    std::vector<std::function<void(const ArtworkSearchOutcome&)>> waiters;
    bool done = false;
    // Waiting for its turn at the gate; a cancellation ends the wait at once.
    bool waitingForTurn = false;
    std::optional<std::stop_callback<std::function<void()>>> wakeOnCancel;
};

ArtworkProvider::ArtworkProvider(QString cacheDirectory, QThreadPool* pool, QUrl searchService, ArtworkSearchGate& gate)
    : m_executor(std::make_shared<ArtworkExecutor>())
    , m_pool(pool)
    , m_disk(std::move(cacheDirectory))
    , m_session(std::make_shared<VeskBoundedNetworkSession>(
          VeskBoundedNetworkSession::makeConfiguration(kIdleTimeoutSeconds, kTotalTimeoutSeconds)))
    , m_searchService(std::move(searchService))
    , m_gate(gate)
{
}

ArtworkProvider::~ArtworkProvider()
{
    // Comes before the loops below, which walk the maps on the destroying thread instead of in an
    // executor task. The stop callbacks they trigger only post, so they do not change a map while
    // it is walked.
    m_executor->shutdown();
    m_session->invalidate();
    for (const std::shared_ptr<Search>& search : std::as_const(m_searches))
        search->stop.request_stop();
    // Lookups waiting on the pool end there with nothing; their requests
    // need not wait for that.
    for (Request& request : m_requests) {
        request.lookup->stop.request_stop();
        for (auto& [subscriber, future] : request.lookup->futures)
            future.finish(std::nullopt);
    }
}

// Returns at once; the lookup answers the future later. If the executor refuses the task, nobody
// else would answer, so the future is finished here with nothing. Each call gets its own
// subscriber id, so two requests for one track count separately.
ArtworkFuture ArtworkProvider::artwork(const Track& track, bool allowOnline)
{
    ArtworkFuture future;
    const QString key = (allowOnline ? kNetworkKeyPrefix : kLocalKeyPrefix) + track.id;
    const QUuid subscriber = QUuid::createUuid();
    if (!m_executor->post([this, key, track, allowOnline, subscriber, future] {
            join(key, track, allowOnline, subscriber, future);
        }))
        future.finish(std::nullopt);
    return future;
}

void ArtworkProvider::join(const QString& key, const Track& track, bool allowOnline, const QUuid& subscriber,
    const ArtworkFuture& future)
{
    auto found = m_requests.find(key);
    if (found == m_requests.end()) {
        auto lookup = std::make_shared<Lookup>();
        lookup->key = key;
        lookup->operationId = QUuid::createUuid();
        lookup->track = track;
        lookup->allowOnline = allowOnline;
        found = m_requests.insert(key, Request{lookup->operationId, lookup, {}});
        ++m_lookupsStarted;
        // Posted rather than called, so that the request below is registered with the lookup
        // before it can complete.
        m_executor->post([this, lookup] { resolve(lookup); });
    }
    // `subscribers` counts who still wants the answer and decides when the lookup stops; `futures`
    // keeps everyone who must be answered, even after leaving.
    found->subscribers.insert(subscriber);
    const std::shared_ptr<Lookup>& lookup = found->lookup;
    lookup->futures.emplace_back(subscriber, future);
    // The handler may run on any thread: it only posts the leaving.
    const std::weak_ptr<ArtworkExecutor> executor = m_executor;
    const QUuid operationId = found->operationId;
    future.setCancelHandler([this, executor, key, operationId, subscriber] {
        if (auto alive = executor.lock())
            alive->post([this, key, operationId, subscriber] { leave(key, operationId, subscriber, true); });
    });
    // The request may have been cancelled before its handler was set. Should the handler's own
    // leave run as well, it changes nothing.
    if (future.isCancelled())
        leave(key, operationId, subscriber, true);
}

// Takes one subscriber out of a request. The last to go removes the request, so the next one for
// that key starts a new lookup. With `cancelTask` the lookup is stopped too: of three requests,
// two may cancel while the lookup runs on, and the third ends it.
void ArtworkProvider::leave(const QString& key, const QUuid& operationId, const QUuid& subscriber, bool cancelTask)
{
    const auto found = m_requests.find(key);
    // A different id means a newer lookup now holds the key, and a late leave must not touch it.
    if (found == m_requests.end() || found->operationId != operationId)
        return;
    found->subscribers.remove(subscriber);
    if (!found->subscribers.isEmpty())
        return;
    if (cancelTask)
        found->lookup->stop.request_stop();
    m_requests.erase(found);
}

void ArtworkProvider::complete(const std::shared_ptr<Lookup>& lookup, std::optional<QByteArray> bytes)
{
    if (lookup->done)
        return;
    lookup->done = true;
    // Each subscriber leaves before its answer is delivered. The last leave erases the map's
    // reference to the lookup, so the caller must hold its own. `cancelTask` is false because the
    // work is already over.
    for (auto& [subscriber, future] : lookup->futures) {
        leave(lookup->key, lookup->operationId, subscriber, false);
        future.finish(bytes);
    }
    lookup->futures.clear();
}

void ArtworkProvider::storeFound(const QString& id, const QByteArray& bytes)
{
    // A mark left in place would make resolve() answer nothing, ahead of the disk copy, once
    // memory evicts the entry.
    if (m_memory.store(id, bytes))
        m_missing.remove(id);
    m_disk.store(bytes, kTrackEntryPrefix + id);
}

void ArtworkProvider::resolve(const std::shared_ptr<Lookup>& lookup)
{
    const QString& id = lookup->track.id;
    if (auto hit = m_memory.hit(id))
        return complete(lookup, hit);
    // The mark belongs to the track and not to the request key, so one set by an online lookup
    // also ends local ones here, before any file is read.
    if (m_missing.contains(id) || lookup->isCancelled())
        return complete(lookup, std::nullopt);
    if (auto stored = m_disk.load(kTrackEntryPrefix + id)) {
        if (m_memory.store(id, *stored))
            m_missing.remove(id);
        return complete(lookup, stored);
    }
    // A cancellation may have arrived during the disk read; this saves starting the local reads.
    if (lookup->isCancelled())
        return complete(lookup, std::nullopt);
    readLocalSources(lookup);
}

void ArtworkProvider::readLocalSources(const std::shared_ptr<Lookup>& lookup)
{
    // The tags first, then the cover files beside the audio file.
    tryLocalSource(lookup, embeddedArtworkData, [this, lookup] {
        tryLocalSource(lookup, localCoverArtworkData, [this, lookup] {
            // Ending without an online search sets no missing mark, so a later request that allows
            // one still gets it.
            if (lookup->allowOnline && !lookup->isCancelled())
                lookUpOnline(lookup);
            else
                complete(lookup, std::nullopt);
        });
    });
}

void ArtworkProvider::lookUpOnline(const std::shared_ptr<Lookup>& lookup)
{
    const auto candidate = ArtworkSearchCandidate::make(lookup->track);
    // A track that yields no candidate counts as missing for good: finishOnline marks it, and
    // later requests stop in resolve().
    if (!candidate)
        return finishOnline(lookup, ArtworkSearchOutcome::missing());
    const QString& term = candidate->queryTerm;
    // These caches go by term, so an image found for one track also serves others with the same
    // term.
    if (auto hit = m_searchMemory.hit(term))
        return finishOnline(lookup, ArtworkSearchOutcome::found(*hit));
    if (auto stored = m_disk.load(kSearchEntryPrefix + term)) {
        if (m_searchMemory.store(term, *stored))
            m_missingSearch.remove(term);
        return finishOnline(lookup, ArtworkSearchOutcome::found(*stored));
    }
    if (m_missingSearch.contains(term))
        return finishOnline(lookup, ArtworkSearchOutcome::missing());
    joinSearch(lookup, *candidate);
}

void ArtworkProvider::finishOnline(const std::shared_ptr<Lookup>& lookup, const ArtworkSearchOutcome& outcome)
{
    // Comes before any storing: removeCachedArtwork stops a lookup and clears the track's entries,
    // and a late outcome must not fill them again.
    if (lookup->isCancelled())
        return complete(lookup, std::nullopt);
    switch (outcome.kind) {
    case ArtworkSearchOutcome::Kind::artwork:
        storeFound(lookup->track.id, outcome.bytes);
        return complete(lookup, outcome.bytes);
    case ArtworkSearchOutcome::Kind::definitiveMissing:
        m_missing.mark(lookup->track.id);
        return complete(lookup, std::nullopt);
    // Nothing is marked, so the next request tries again.
    case ArtworkSearchOutcome::Kind::transientFailure:
        return complete(lookup, std::nullopt);
    }
}

void ArtworkProvider::joinSearch(const std::shared_ptr<Lookup>& lookup, const ArtworkSearchCandidate& candidate)
{
    const QString term = candidate.queryTerm;
    // This inserts an empty entry for a new term, which is filled right below. The reference
    // points into the map, so nothing may change the map while it is in use.
    std::shared_ptr<Search>& search = m_searches[term];
    if (!search) {
        search = std::make_shared<Search>();
        search->term = term;
        search->operationId = QUuid::createUuid();
        search->candidate = candidate;
        const std::weak_ptr<ArtworkExecutor> executor = m_executor;
        // A strong reference would be stored inside the search itself and keep it alive forever.
        const std::weak_ptr<Search> weakSearch = search;
        search->wakeOnCancel.emplace(search->stop.get_token(), std::function<void()>([this, executor, weakSearch] {
            if (auto alive = executor.lock()) {
                alive->post([this, weakSearch] {
                    const auto waiting = weakSearch.lock();
                    // Once the search has gone to the pool the flag is false, and searchAnswered
                    // reports the cancellation instead.
                    if (waiting && waiting->waitingForTurn) {
                        waiting->waitingForTurn = false;
                        finishSearch(waiting, ArtworkSearchOutcome::failed());
                    }
                });
            }
        }));
        m_executor->post([this, started = search] {
            // Checked before queuing, so an unusable service address fails without taking a turn
            // at the gate. The task is posted so that the first waiter is in place when it runs.
            if (!ArtworkOnlineSearch::searchURL(m_searchService, started->term))
                return finishSearch(started, ArtworkSearchOutcome::failed());
            waitForSearchTurn(started);
        });
    }
    const QUuid subscriber = QUuid::createUuid();
    const QUuid operationId = search->operationId;
    search->waiters.push_back([this, lookup, term, operationId, subscriber](const ArtworkSearchOutcome& outcome) {
        // Dropped first, since a later cancellation of the lookup has no search left to leave.
        lookup->searchWithdrawal.reset();
        leaveSearch(term, operationId, subscriber, false);
        finishOnline(lookup, outcome);
    });
    // Must come before the withdrawal is set up: if the lookup is already cancelled, the stop
    // callback runs during its construction.
    search->subscribers.insert(subscriber);
    const std::weak_ptr<ArtworkExecutor> executor = m_executor;
    // Runs on whichever thread cancels the lookup; it only posts the leaving.
    lookup->searchWithdrawal.emplace(lookup->stop.get_token(),
        std::function<void()>([this, executor, term, operationId, subscriber] {
            if (auto alive = executor.lock())
                alive->post([this, term, operationId, subscriber] { leaveSearch(term, operationId, subscriber, true); });
        }));
}

void ArtworkProvider::tryLocalSource(const std::shared_ptr<Lookup>& lookup,
    std::optional<QByteArray> (*read)(const QString& audioPath), std::function<void()> otherwise)
{
    const QString path = lookup->track.url.toLocalFile();
    // Runs on the pool, so it uses the copied path and not the lookup. An address that is not a
    // local file gives an empty path and counts as nothing found.
    runWaitingPoint(
        lookup, [path, read]() -> std::optional<QByteArray> { return path.isEmpty() ? std::nullopt : read(path); },
        [this, lookup, otherwise = std::move(otherwise)](std::optional<QByteArray> found) {
            if (lookup->isCancelled())
                return complete(lookup, std::nullopt);
            if (!found)
                return otherwise();
            storeFound(lookup->track.id, *found);
            complete(lookup, found);
        });
}

// Follows the same rules as leave(), for searches. Erasing the entry does not end the search: its
// waiters still hear the outcome, while the next lookup with the term starts a new one.
void ArtworkProvider::leaveSearch(const QString& term, const QUuid& operationId, const QUuid& subscriber,
    bool cancelTask)
{
    const auto found = m_searches.find(term);
    if (found == m_searches.end() || (*found)->operationId != operationId)
        return;
    (*found)->subscribers.remove(subscriber);
    if (!(*found)->subscribers.isEmpty())
        return;
    if (cancelTask)
        (*found)->stop.request_stop();
    m_searches.erase(found);
}

void ArtworkProvider::waitForSearchTurn(const std::shared_ptr<Search>& search)
{
    if (search->done)
        return;
    // Checked ahead of the gate so that a cancelled search uses up no turn.
    if (search->stop.stop_requested())
        return finishSearch(search, ArtworkSearchOutcome::failed());
    const double wait = m_gate.tryStart();
    if (wait > 0) {
        search->waitingForTurn = true;
        // The wait is in seconds and is rounded up to whole milliseconds, so 1.2345 s becomes 1235
        // ms and a tiny wait becomes 1 ms instead of 0, which would retry too early.
        m_executor->postAfter(int(std::ceil(wait * 1000)), [this, search] {
            // The flag is already clear if a cancellation ended the wait. Otherwise the gate is
            // asked again, as it may demand a further wait.
            if (!search->waitingForTurn)
                return;
            search->waitingForTurn = false;
            waitForSearchTurn(search);
        });
        return;
    }
    const auto url = ArtworkOnlineSearch::searchURL(m_searchService, search->term);
    if (!url)
        return finishSearch(search, ArtworkSearchOutcome::failed());
    const std::weak_ptr<ArtworkExecutor> executor = m_executor;
    const std::stop_token token = search->stop.get_token();
    // The session is captured as a shared pointer and the address as a copy, so the pool thread
    // needs nothing from the provider, which may go away during the search.
    m_pool->start([this, executor, token, session = m_session, url = *url, search] {
        ArtworkSearchOutcome outcome = ArtworkSearchOutcome::failed();
        if (!token.stop_requested()) {
            // Makes the token the current task's, which is how run() notices a cancellation
            // between its steps.
            const VeskTaskContext::Scope scope(token);
            outcome = ArtworkOnlineSearch::run(*session, url, search->candidate);
        }
        if (auto alive = executor.lock())
            alive->post([this, search, outcome = std::move(outcome)]() mutable { searchAnswered(search, std::move(outcome)); });
    });
}

void ArtworkProvider::searchAnswered(const std::shared_ptr<Search>& search, ArtworkSearchOutcome outcome)
{
    // A search may be stopped after its result was made. Turning it into a failure keeps
    // forgetSearch's clearing from being undone by a late store or mark.
    if (search->stop.stop_requested())
        outcome = ArtworkSearchOutcome::failed();
    if (outcome.kind == ArtworkSearchOutcome::Kind::artwork) {
        if (m_searchMemory.store(search->term, outcome.bytes))
            m_missingSearch.remove(search->term);
        m_disk.store(outcome.bytes, kSearchEntryPrefix + search->term);
    } else if (outcome.kind == ArtworkSearchOutcome::Kind::definitiveMissing) {
        m_missingSearch.mark(search->term);
    }
    finishSearch(search, outcome);
}

void ArtworkProvider::finishSearch(const std::shared_ptr<Search>& search, const ArtworkSearchOutcome& outcome)
{
    // A woken wait and an arriving answer can both end up here; only the first one counts.
    if (search->done)
        return;
    search->done = true;
    search->waitingForTurn = false;
    // Taken out of the search first, so the lookups held by the waiters are released when this
    // returns.
    const auto waiters = std::exchange(search->waiters, {});
    for (const auto& waiter : waiters)
        waiter(outcome);
}

void ArtworkProvider::forgetSearch(const Track& track)
{
    QString term;
    if (const auto candidate = ArtworkSearchCandidate::make(track))
        term = candidate->queryTerm;
    else
        term = VeskText::trimmed(normalizedArtworkSearchText(track.artworkSearchTerm));
    if (term.isEmpty())
        return;
    // The erased search still tells its waiters. Their leaveSearch then finds no entry, or one
    // with another id, and does nothing.
    if (const auto found = m_searches.find(term); found != m_searches.end()) {
        (*found)->stop.request_stop();
        m_searches.erase(found);
    }
    m_searchMemory.remove(term);
    m_missingSearch.remove(term);
    m_disk.remove(kSearchEntryPrefix + term);
}

// Runs `work` on the pool and hands its result to `then` on the executor. A lookup cancelled
// before its turn skips `work`, but `then` still runs with nothing, so the lookup is completed. If
// the executor is gone, `then` is dropped together with its hold on the lookup, whose destructor
// answers the futures.
void ArtworkProvider::runWaitingPoint(const std::shared_ptr<Lookup>& lookup,
    std::function<std::optional<QByteArray>()> work, std::function<void(std::optional<QByteArray>)> then)
{
    const std::weak_ptr<ArtworkExecutor> executor = m_executor;
    const std::stop_token token = lookup->stop.get_token();
    m_pool->start([executor, token, work = std::move(work), then = std::move(then)]() mutable {
        std::optional<QByteArray> result;
        if (!token.stop_requested()) {
            const VeskTaskContext::Scope scope(token);
            result = work();
        }
        if (auto alive = executor.lock())
            alive->post([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
    });
}

// `path` is the track id used in the keys. Running lookups are stopped and detached under both
// prefixes, so a request made afterwards starts anew instead of joining one that may have read the
// old file.
void ArtworkProvider::removeCachedArtwork(const QString& path)
{
    for (const QLatin1StringView prefix : {kLocalKeyPrefix, kNetworkKeyPrefix}) {
        const auto found = m_requests.find(prefix + path);
        if (found == m_requests.end())
            continue;
        found->lookup->stop.request_stop();
        m_requests.erase(found);
    }
    m_memory.remove(path);
    m_missing.remove(path);
    m_disk.remove(kTrackEntryPrefix + path);
}

// Clears only what is stored per track; results stored by search term stay and can serve the next
// online lookup.
void ArtworkProvider::invalidate(const QSet<QString>& paths)
{
    m_executor->post([this, paths] {
        for (const QString& path : paths) {
            if (!path.isEmpty())
                removeCachedArtwork(path);
        }
    });
}

void ArtworkProvider::invalidate(const Track& track)
{
    if (VeskTaskContext::isCancelled())
        return;
    m_executor->post([this, track] {
        // Clears the search results for the track's term as well, so the next online lookup has to
        // search again.
        removeCachedArtwork(track.id);
        forgetSearch(track);
    });
}

// Reads the map without a lock, so call it from an executor task, such as the probe given to
// inspect().
int ArtworkProvider::searchSubscriberCount() const
{
    int count = 0;
    for (const std::shared_ptr<Search>& search : m_searches)
        count += int(search->subscribers.size());
    return count;
}

void ArtworkProvider::invalidateNetworkSession()
{
    m_session->invalidate();
}

// Runs `probe` as an executor task and blocks until it has returned, which is why the task may
// refer to these locals. Calling it from an executor task would block the very executor it waits
// for. If the executor refuses the task, `probe` does not run.
void ArtworkProvider::inspect(const std::function<void(const ArtworkProvider&)>& probe) const
{
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    const bool posted = m_executor->post([&] {
        probe(*this);
        // Notifying with the lock held keeps the waiting thread from returning and destroying the
        // signal while it is still in use.
        std::lock_guard guard(lock);
        done = true;
        doneSignal.notify_all();
    });
    if (!posted)
        return;
    std::unique_lock guard(lock);
    doneSignal.wait(guard, [&] { return done; });
}

} // namespace vesk
