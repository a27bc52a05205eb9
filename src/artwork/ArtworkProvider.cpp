#include "ArtworkProvider.h"

#include "ArtworkExecutor.h"
#include "EmbeddedArtwork.h"
#include "LocalCoverArtwork.h"

#include "core/VeskTaskContext.h"

#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

const QLatin1StringView kLocalKeyPrefix("local:");
const QLatin1StringView kNetworkKeyPrefix("network:");
const QLatin1StringView kTrackEntryPrefix("track:");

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

    bool isCancelled() const { return stop.stop_requested(); }
    ~Lookup()
    {
        for (auto& [subscriber, future] : futures)
            future.finish(std::nullopt);
    }
};

ArtworkProvider::ArtworkProvider(QString cacheDirectory, QThreadPool* pool)
    : m_executor(std::make_shared<ArtworkExecutor>())
    , m_pool(pool)
    , m_disk(std::move(cacheDirectory))
{
}

ArtworkProvider::~ArtworkProvider()
{
    m_executor->shutdown();
    // Lookups waiting on the pool end there with nothing; their requests
    // need not wait for that.
    for (Request& request : m_requests) {
        request.lookup->stop.request_stop();
        for (auto& [subscriber, future] : request.lookup->futures)
            future.finish(std::nullopt);
    }
}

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
        m_executor->post([this, lookup] { resolve(lookup); });
    }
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
    if (future.isCancelled())
        leave(key, operationId, subscriber, true);
}

void ArtworkProvider::leave(const QString& key, const QUuid& operationId, const QUuid& subscriber, bool cancelTask)
{
    const auto found = m_requests.find(key);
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
    for (auto& [subscriber, future] : lookup->futures) {
        leave(lookup->key, lookup->operationId, subscriber, false);
        future.finish(bytes);
    }
    lookup->futures.clear();
}

void ArtworkProvider::storeFound(const QString& id, const QByteArray& bytes)
{
    if (m_memory.store(id, bytes))
        m_missing.remove(id);
    m_disk.store(bytes, kTrackEntryPrefix + id);
}

void ArtworkProvider::resolve(const std::shared_ptr<Lookup>& lookup)
{
    const QString& id = lookup->track.id;
    if (auto hit = m_memory.hit(id))
        return complete(lookup, hit);
    if (m_missing.contains(id) || lookup->isCancelled())
        return complete(lookup, std::nullopt);
    if (auto stored = m_disk.load(kTrackEntryPrefix + id)) {
        if (m_memory.store(id, *stored))
            m_missing.remove(id);
        return complete(lookup, stored);
    }
    if (lookup->isCancelled())
        return complete(lookup, std::nullopt);
    readLocalSources(lookup);
}

void ArtworkProvider::readLocalSources(const std::shared_ptr<Lookup>& lookup)
{
    // The tags first, then the cover files beside the audio file.
    tryLocalSource(lookup, embeddedArtworkData, [this, lookup] {
        tryLocalSource(lookup, localCoverArtworkData, [this, lookup] { complete(lookup, std::nullopt); });
    });
}

void ArtworkProvider::tryLocalSource(const std::shared_ptr<Lookup>& lookup,
    std::optional<QByteArray> (*read)(const QString& audioPath), std::function<void()> otherwise)
{
    const QString path = lookup->track.url.toLocalFile();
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
    const QString id = track.id;
    m_executor->post([this, id] { removeCachedArtwork(id); });
}

void ArtworkProvider::inspect(const std::function<void(const ArtworkProvider&)>& probe) const
{
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    const bool posted = m_executor->post([&] {
        probe(*this);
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
