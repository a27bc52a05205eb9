#include "VeskBoundedNetworkSession.h"

#include "VeskNetworkError.h"
#include "VeskBoundedNetworkTransferState.h"
#include "VeskTaskContext.h"
#include "curl/CurlMulti.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace vesk {

namespace {

constexpr int kMaximumConnectionsPerHost = 4;
// The network thread sleeps at most this long when nothing happens; every
// new download, cancellation and invalidation wakes it at once.
constexpr int kIdlePollMilliseconds = 1000;
constexpr const char* kThreadName = "vesk-network";

} // namespace

// Owns the libcurl multi handle and the one thread that drives it. New
// transfers and the invalidation cross over to that thread under `m_mutex`;
// everything else about a running transfer happens on it alone.
//
// The connections to one host are capped, and the session keeps the
// transfers waiting for one itself, in a line per host, handing a transfer
// to libcurl only when its host has a free connection. libcurl's own queue
// for a full host wakes a single waiting transfer whenever any transfer
// ends, whatever its host: transfers for a host with free connections could
// wait there behind those for a host whose connections never end. For the
// same reason the session follows redirects itself: each request of a
// redirect chain waits in the line of the host it goes to, and a transfer
// redirected to a full host holds no place at the host that redirected it.
class VeskBoundedNetworkSession::Driver {
public:
    explicit Driver(const VeskNetworkConfiguration& configuration)
        : m_configuration(configuration)
        , m_connectionsPerHost(configuration.maximumConnectionsPerHost > 0 ? configuration.maximumConnectionsPerHost
                                                                           : kMaximumConnectionsPerHost)
    {
        if (!m_multi.isValid())
            return;
        // The lines below already keep to it; libcurl's own cap stays as a
        // second guard.
        m_multi.set(CURLMOPT_MAX_HOST_CONNECTIONS, long(m_connectionsPerHost));
        m_thread = std::thread([this] { run(); });
    }

    ~Driver()
    {
        invalidate();
        if (m_thread.joinable())
            m_thread.join();
    }

    void start(const VeskNetworkRequest& request, qint64 maximumBytes, std::stop_token stopToken,
        Completion completion)
    {
        if (maximumBytes < 0)
            return completion(VeskNetworkError::invalidMaximumBytes());
        if (stopToken.stop_requested())
            return completion(VeskError::cancelled());
        if (!m_multi.isValid())
            return completion(VeskNetworkError::make(VeskNetworkErrorCode::transportFailed, QStringLiteral("out of memory")));

        // The body's file is made when the transfer starts, not now: a
        // transfer may wait long for a free connection to its host.
        auto transfer = VeskBoundedNetworkTransferState::make(request, maximumBytes, m_configuration, completion);
        if (!transfer)
            return completion(transfer.error());

        {
            // Registering under the same lock as the invalidation flag means
            // a transfer is either refused here or taken by the invalidation.
            std::unique_lock lock(m_mutex);
            if (!m_invalidated) {
                // A stop requested from now on reaches the transfer wherever
                // it is; one requested already is seen when it is added.
                (*transfer)->watchStopToken(stopToken, [this] {
                    m_stopRequested.store(true);
                    m_multi.wakeup();
                });
                m_incoming.push_back(std::move(*transfer));
                lock.unlock();
                m_multi.wakeup();
                return;
            }
        }
        VeskBoundedNetworkTransferState& refused = **transfer;
        refused.finish(stopToken.stop_requested() ? std::optional(VeskError::cancelled())
                                                  : VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
    }

    void invalidate()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_invalidated)
                return;
            m_invalidated = true;
        }
        if (m_multi.isValid())
            m_multi.wakeup();
    }

private:
    using Transfer = std::unique_ptr<VeskBoundedNetworkTransferState>;

    // The transfers of one host: how many hold a connection, and those
    // waiting for one, in the order they came.
    struct HostLine {
        int running = 0;
        std::deque<Transfer> waiting;
    };

    void run()
    {
        pthread_setname_np(pthread_self(), kThreadName);
        for (;;) {
            std::vector<Transfer> incoming;
            bool invalidated = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                invalidated = m_invalidated;
            }
            if (invalidated) {
                for (auto& transfer : incoming)
                    transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
                endCancelled(true);
                return; // nothing can be registered any more
            }
            for (auto& transfer : incoming)
                enqueue(std::move(transfer));
            // A stop request sets the flag after marking its transfer, so
            // every transfer marked before the exchange is seen here.
            if (m_stopRequested.exchange(false))
                endCancelled(false);
            m_multi.perform();
            while (auto finished = m_multi.nextFinished())
                endFinished(finished->easy, finished->result);
            m_multi.poll(kIdlePollMilliseconds);
        }
    }

    void enqueue(Transfer transfer)
    {
        const QByteArray host = transfer->hostKey();
        m_hosts[host].waiting.push_back(std::move(transfer));
        admit(host);
    }

    // Hands the host's waiting transfers to libcurl while it has free
    // connections.
    void admit(const QByteArray& host)
    {
        const auto found = m_hosts.find(host);
        if (found == m_hosts.end())
            return;
        HostLine& line = found->second;
        while (line.running < m_connectionsPerHost && !line.waiting.empty()) {
            Transfer transfer = std::move(line.waiting.front());
            line.waiting.pop_front();
            if (transfer->isCancellationRequested()) {
                transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
                continue;
            }
            if (!transfer->takeTimeLeft()) {
                transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::timedOut));
                continue;
            }
            if (const CURLMcode added = m_multi.add(transfer->easy()); added != CURLM_OK) {
                transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::transportFailed,
                    QString::fromUtf8(curl_multi_strerror(added))));
                continue;
            }
            ++line.running;
            m_active.push_back(std::move(transfer));
        }
        if (line.running == 0 && line.waiting.empty())
            m_hosts.erase(found);
    }

    // A transfer of `host` has left libcurl: its connection is free.
    void release(const QByteArray& host)
    {
        const auto found = m_hosts.find(host);
        if (found == m_hosts.end())
            return;
        --found->second.running;
        admit(host);
    }

    void endCancelled(bool everything)
    {
        const auto isEnding = [everything](const Transfer& transfer) {
            return everything || transfer->isCancellationRequested();
        };
        const auto cancelled = std::stable_partition(m_active.begin(), m_active.end(),
            [&isEnding](const Transfer& transfer) { return !isEnding(transfer); });
        std::vector<Transfer> ending(std::make_move_iterator(cancelled), std::make_move_iterator(m_active.end()));
        m_active.erase(cancelled, m_active.end());
        std::vector<QByteArray> freed;
        for (auto& transfer : ending) {
            m_multi.remove(transfer->easy());
            --m_hosts[transfer->hostKey()].running;
            freed.push_back(transfer->hostKey());
        }
        for (auto& [host, line] : m_hosts) {
            const auto waitingCancelled = std::stable_partition(line.waiting.begin(), line.waiting.end(),
                [&isEnding](const Transfer& transfer) { return !isEnding(transfer); });
            ending.insert(ending.end(), std::make_move_iterator(waitingCancelled),
                std::make_move_iterator(line.waiting.end()));
            line.waiting.erase(waitingCancelled, line.waiting.end());
        }
        for (auto& transfer : ending)
            transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
        if (everything) {
            m_hosts.clear();
            return;
        }
        for (const QByteArray& host : freed)
            admit(host);
        std::erase_if(m_hosts, [](const auto& entry) { return entry.second.running == 0 && entry.second.waiting.empty(); });
    }

    void endFinished(CURL* easy, CURLcode result)
    {
        const auto found = std::find_if(m_active.begin(), m_active.end(),
            [easy](const auto& transfer) { return transfer->easy().get() == easy; });
        if (found == m_active.end())
            return;
        Transfer transfer = std::move(*found);
        m_active.erase(found);
        m_multi.remove(transfer->easy());
        const QByteArray host = transfer->hostKey();
        std::optional<VeskError> error = transfer->errorForResult(result);
        if (!error) {
            // A redirect gives its connection back here and waits in the
            // line of the host it now asks, holding no place at this one;
            // one to the same host keeps its turn, at the front of the line.
            VeskResult<bool> redirected = transfer->takeRedirect();
            if (redirected && *redirected) {
                if (transfer->hostKey() == host) {
                    m_hosts[host].waiting.push_front(std::move(transfer));
                    release(host);
                } else {
                    release(host);
                    enqueue(std::move(transfer));
                }
                return;
            }
            if (!redirected)
                error = redirected.error();
        }
        transfer->finish(std::move(error));
        release(host);
    }

    const VeskNetworkConfiguration m_configuration;
    const int m_connectionsPerHost;
    curl::CurlMulti m_multi;

    std::mutex m_mutex;
    bool m_invalidated = false;         // guarded by m_mutex
    std::vector<Transfer> m_incoming;   // guarded by m_mutex
    std::atomic<bool> m_stopRequested = false;

    // Network thread only. A host is in `m_hosts` while it has a transfer,
    // running or waiting; every running transfer is in `m_active`.
    std::vector<Transfer> m_active;
    std::map<QByteArray, HostLine> m_hosts;
    std::thread m_thread;
};

VeskNetworkConfiguration VeskBoundedNetworkSession::makeConfiguration(double requestTimeoutSeconds,
    double resourceTimeoutSeconds)
{
    VeskNetworkConfiguration configuration(requestTimeoutSeconds, resourceTimeoutSeconds);
    configuration.maximumConnectionsPerHost = kMaximumConnectionsPerHost;
    return configuration;
}

VeskBoundedNetworkSession::VeskBoundedNetworkSession(const VeskNetworkConfiguration& configuration)
    : m_driver(std::make_unique<Driver>(configuration))
{
}

VeskBoundedNetworkSession::~VeskBoundedNetworkSession() = default;

VeskResult<VeskNetworkDownload> VeskBoundedNetworkSession::download(const VeskNetworkRequest& request,
    qint64 maximumBytes)
{
    // Shared, so that the network thread may still be leaving set_value()
    // when this thread has already woken and returned.
    auto promise = std::make_shared<std::promise<VeskResult<VeskNetworkDownload>>>();
    std::future<VeskResult<VeskNetworkDownload>> future = promise->get_future();
    m_driver->start(request, maximumBytes, VeskTaskContext::currentStopToken(),
        [promise](VeskResult<VeskNetworkDownload> result) { promise->set_value(std::move(result)); });
    return future.get();
}

void VeskBoundedNetworkSession::download(const VeskNetworkRequest& request, qint64 maximumBytes,
    std::stop_token stopToken, Completion completion)
{
    if (!completion)
        completion = [](VeskResult<VeskNetworkDownload> result) {
            // Nobody takes the file over, so it must not stay behind.
            if (result)
                QFile::remove(result->temporaryPath);
        };
    m_driver->start(request, maximumBytes, std::move(stopToken), std::move(completion));
}

void VeskBoundedNetworkSession::invalidate()
{
    m_driver->invalidate();
}

} // namespace vesk
