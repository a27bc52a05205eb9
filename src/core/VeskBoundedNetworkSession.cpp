#include "VeskBoundedNetworkSession.h"

#include "VeskNetworkError.h"
#include "VeskBoundedNetworkTransferState.h"
#include "VeskTaskContext.h"
#include "curl/CurlMulti.h"

#include <QFile>

#include <algorithm>
#include <future>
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
class VeskBoundedNetworkSession::Driver {
public:
    explicit Driver(const VeskNetworkConfiguration& configuration)
        : m_configuration(configuration)
    {
        if (!m_multi.isValid())
            return;
        const int perHost = configuration.maximumConnectionsPerHost > 0 ? configuration.maximumConnectionsPerHost
                                                                        : kMaximumConnectionsPerHost;
        m_multi.set(CURLMOPT_MAX_HOST_CONNECTIONS, long(perHost));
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
                (*transfer)->watchStopToken(stopToken, [this] { m_multi.wakeup(); });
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
    void run()
    {
        pthread_setname_np(pthread_self(), kThreadName);
        for (;;) {
            std::vector<std::unique_ptr<VeskBoundedNetworkTransferState>> incoming;
            bool invalidated = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                invalidated = m_invalidated;
            }
            for (auto& transfer : incoming)
                begin(std::move(transfer));
            endCancelled(invalidated);
            if (invalidated)
                return; // nothing can be registered any more
            m_multi.perform();
            while (auto finished = m_multi.nextFinished())
                endFinished(finished->easy, finished->result);
            m_multi.poll(kIdlePollMilliseconds);
        }
    }

    void begin(std::unique_ptr<VeskBoundedNetworkTransferState> transfer)
    {
        if (const CURLMcode added = m_multi.add(transfer->easy()); added != CURLM_OK) {
            transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::transportFailed,
                QString::fromUtf8(curl_multi_strerror(added))));
            return;
        }
        m_active.push_back(std::move(transfer));
    }

    void endCancelled(bool everything)
    {
        auto cancelled = std::stable_partition(m_active.begin(), m_active.end(),
            [everything](const auto& transfer) { return !everything && !transfer->isCancellationRequested(); });
        std::vector<std::unique_ptr<VeskBoundedNetworkTransferState>> ending(
            std::make_move_iterator(cancelled), std::make_move_iterator(m_active.end()));
        m_active.erase(cancelled, m_active.end());
        for (auto& transfer : ending) {
            m_multi.remove(transfer->easy());
            transfer->finish(VeskNetworkError::make(VeskNetworkErrorCode::cancelled));
        }
    }

    void endFinished(CURL* easy, CURLcode result)
    {
        const auto found = std::find_if(m_active.begin(), m_active.end(),
            [easy](const auto& transfer) { return transfer->easy().get() == easy; });
        if (found == m_active.end())
            return;
        std::unique_ptr<VeskBoundedNetworkTransferState> transfer = std::move(*found);
        m_active.erase(found);
        m_multi.remove(transfer->easy());
        transfer->finish(transfer->errorForResult(result));
    }

    const VeskNetworkConfiguration m_configuration;
    curl::CurlMulti m_multi;

    std::mutex m_mutex;
    bool m_invalidated = false;                                   // guarded by m_mutex
    std::vector<std::unique_ptr<VeskBoundedNetworkTransferState>> m_incoming; // guarded by m_mutex

    std::vector<std::unique_ptr<VeskBoundedNetworkTransferState>> m_active; // network thread only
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
